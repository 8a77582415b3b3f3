#pragma once
// Many trials of the real program side by side: each trial is a process of
// its own, so a few threads can start them at once.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace mesh::support {

/// Runs `trial(i)` for i = 0 to count - 1 on up to eight threads.
inline void runTrials(size_t count, const std::function<void(size_t)>& trial) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned width = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned t = 0; t < width; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < count;) trial(i);
    });
  for (auto& thread : threads) thread.join();
}

}  // namespace mesh::support
