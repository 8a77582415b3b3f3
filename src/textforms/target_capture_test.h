#pragma once
// Test support: the bytes that print items leave on a writing channel or on a
// memory console.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "console/memory_device.h"
#include "files/channels.h"

namespace mesh {

/// A channel open for writing on a new file in a fresh temporary directory.
class ChannelCapture {
 public:
  explicit ChannelCapture(int channel = 2) : channel_(channel) {
    char pattern[] = "/tmp/textforms-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/out.txt";
    openForWriting(channel_, path_);
  }
  ~ChannelCapture() {
    closeChannels({channel_});
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  int channel() const { return channel_; }
  /// Closes the channel and gives the file's bytes without the final 0x1A.
  std::string bytes() {
    closeChannels({channel_});
    std::ifstream in(path_, std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!all.empty() && all.back() == '\x1a') all.pop_back();
    return all;
  }

 private:
  int channel_;
  std::string directory_;
  std::string path_;
};

/// A console on a memory device, opened afresh at column 0.
struct ConsoleCapture {
  MemoryConsole memory;
  ConsoleCapture() { openConsole(memoryDevice(memory)); }
  const std::string& bytes() const { return memory.output; }
};

}  // namespace mesh
