// Sources of pseudo-random numbers for generated values (not of cryptographic strength).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace vorn::random {

// A uniform source of integers; implementations are safe for concurrent use.
class Source {
 public:
  virtual ~Source() = default;
  // Uniform in [0, n); n must be greater than 0.
  virtual uint64_t Uint64n(uint64_t n) = 0;
  // Uniform in [0, n) for a positive n.
  int64_t Intn(int64_t n) { return static_cast<int64_t>(Uint64n(static_cast<uint64_t>(n))); }
};

// A 64-bit Mersenne twister behind a mutex, with rejection so that every value is equally likely.
class SeededSource : public Source {
 public:
  explicit SeededSource(uint64_t seed) : engine_(seed) {}
  uint64_t Uint64n(uint64_t n) override;

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

// The process-wide source, seeded unpredictably once per process.
Source& Shared();

}  // namespace vorn::random
