// For tests: the number of threads of this process, once it has settled.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace vorn::testing {

inline size_t ThreadsNow() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

// The threads of the process once `want` is reached, or after 2 s whatever their number: a thread
// that was joined may still be listed for a moment. A thread is started and joined first, so that
// the count holds the helper thread a sanitizer starts with the process's first thread.
inline size_t ThreadsOfThisProcess(size_t want = 0) {
  std::thread([] {}).join();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t last = ThreadsNow();
  for (size_t same = 0; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t n = ThreadsNow();
    if (want != 0 ? n == want : (n == last && ++same >= 3)) return n;
    if (n != last) same = 0;
    last = n;
  }
  return last;
}

}  // namespace vorn::testing
