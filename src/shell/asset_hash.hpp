// The hash of the embedded asset table's perfect-hash layout, shared by the build-time packer and
// the run-time lookup.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::shell {

struct AssetHash {
  uint64_t bucket_source;
  uint32_t f1;
  uint32_t f2;
};

inline AssetHash HashAssetKey(std::string_view key, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Final mix so that every bit depends on every byte.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return {h, static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h)};
}

// The slot of a key in a table of `n` entries, given its bucket's displacement pair.
inline uint32_t AssetSlot(const AssetHash& h, uint32_t d1, uint32_t d2, uint32_t n) {
  return (d2 + h.f1 * d1 + h.f2) % n;
}

}  // namespace vorn::shell
