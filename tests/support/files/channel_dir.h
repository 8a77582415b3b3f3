#pragma once
// A test of files used through channels, each in a fresh directory of its own
// as the current directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/errors.h"
#include "files/channels.h"
#include "scratch_dir.h"

namespace mesh::support {

/// The scratch directory is open to every user, so that an unprivileged child
/// can reach it; the channels a test left open are closed before it goes.
class ChannelDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(scratch_.path(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec, fs::perm_options::add);
  }
  void TearDown() override {
    try {
      closeChannels({});
    } catch (const RunError&) {
    }
  }

  CurrentScratchDir scratch_{"mesh_channels"};
};

}  // namespace mesh::support
