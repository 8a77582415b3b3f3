#pragma once
// Test support: the bytes that print items leave on a writing channel or on a
// memory console.
#include <cstdint>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "files/channels.h"
#include "memory_device.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace mesh {

/// A channel open for writing on a new file in a fresh temporary directory.
class ChannelCapture {
 public:
  explicit ChannelCapture(int channel = 2) : channel_(channel) { openForWriting(channel_, path_); }
  ~ChannelCapture() { closeChannels({channel_}); }
  int channel() const { return channel_; }
  /// Closes the channel and gives the file's bytes without the final 0x1A.
  std::string bytes() {
    closeChannels({channel_});
    std::string all = support::readFile(path_);
    if (!all.empty() && all.back() == '\x1a') all.pop_back();
    return all;
  }
  /// The length of the file so far: the bytes the channel has put into it.
  uintmax_t bytesInFile() const { return std::filesystem::file_size(path_); }
  const std::string& path() const { return path_; }

 private:
  int channel_;
  support::ScratchDir directory_{"textforms"};
  std::string path_ = directory_ / "out.txt";
};

/// A console on a memory device, opened afresh at column 0.
struct ConsoleCapture {
  MemoryConsole memory;
  ConsoleCapture() { openConsole(memoryDevice(memory)); }
  const std::string& bytes() const { return memory.output; }
};

}  // namespace mesh
