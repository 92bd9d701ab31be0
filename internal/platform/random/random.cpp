#include "internal/platform/random/random.hpp"

namespace vorn::random {

uint64_t SeededSource::Uint64n(uint64_t n) {
  if (n <= 1) return 0;
  // The largest multiple of n that fits; draws at or above it are thrown away.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::lock_guard lk(mu_);
  for (;;) {
    uint64_t v = engine_();
    if (v < limit) return v % n;
  }
}

Source& Shared() {
  static SeededSource* source = [] {
    std::random_device rd;
    uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    return new SeededSource(seed);
  }();
  return *source;
}

}  // namespace vorn::random
