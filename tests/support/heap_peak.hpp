// Test support: the most heap memory a piece of work took above what was in use when it began,
// sampled from the allocator's own figures (mallinfo2: bytes handed out plus mapped blocks) by a
// thread that looks every millisecond. Under sanitizers, whose allocators the figures do not
// describe, it reads 0. PeakResidentGrowth looks at the process's resident memory instead, for
// work whose memory is mapped apart from the heap.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <thread>
#include <utility>

namespace vorn::testing {

inline size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The resident memory of the process (every mapping, the heap's and others'), in bytes; 0 under
// sanitizers, whose shadow memory and quarantine of freed blocks it would count.
inline size_t ResidentBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 0;
#endif
#endif
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    long size = 0;
    if (std::fscanf(f, "%ld %ld", &size, &pages) != 2) pages = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `work` and returns the peak growth of `measure()` while it ran, in bytes.
template <class Measure, class Fn>
size_t PeakGrowth(Measure&& measure, Fn&& work) {
  const size_t base = measure();
  std::atomic<size_t> peak{base};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done.load()) {
      size_t now = measure();
      size_t seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::forward<Fn>(work)();
  size_t end = measure();
  done = true;
  sampler.join();
  size_t top = std::max(peak.load(), end);
  return top > base ? top - base : 0;
}

// Runs `work` and returns the peak growth of the heap while it ran, in bytes.
template <class Fn>
size_t PeakHeapGrowth(Fn&& work) {
  return PeakGrowth(HeapInUse, std::forward<Fn>(work));
}

// Runs `work` and returns the peak growth of the resident memory while it ran, in bytes.
template <class Fn>
size_t PeakResidentGrowth(Fn&& work) {
  return PeakGrowth(ResidentBytes, std::forward<Fn>(work));
}

inline constexpr size_t kMiB = size_t{1} << 20;

// What one call took: its time and the peak growth of the heap while it ran.
struct CallCost {
  std::chrono::steady_clock::duration took;
  size_t heap_growth;
};
template <class Fn>
CallCost CostOf(Fn&& call) {
  const auto start = std::chrono::steady_clock::now();
  const size_t growth = PeakHeapGrowth(std::forward<Fn>(call));
  return CallCost{std::chrono::steady_clock::now() - start, growth};
}

}  // namespace vorn::testing
