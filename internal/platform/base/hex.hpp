// Bytes written as lower-case hexadecimal digits, two per byte.
#pragma once

#include <span>
#include <string>

namespace vorn {

inline std::string HexText(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace vorn
