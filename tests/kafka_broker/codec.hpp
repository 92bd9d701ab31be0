// Big-endian primitives of the Kafka protocol, and the flexible versions' compact strings and
// arrays (unsigned varint lengths plus one) and tagged fields. A read past the end (or an array or
// string longer than what is left) marks the reader failed and yields zero values, so a malformed
// request is detected after decoding, without exceptions.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::testing::kafka {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  explicit Reader(std::string_view s)
      : Reader(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}

  bool ok() const { return ok_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  int8_t i8() { return static_cast<int8_t>(Uint(1)); }
  bool boolean() { return Uint(1) != 0; }
  int16_t i16() { return static_cast<int16_t>(Uint(2)); }
  int32_t i32() { return static_cast<int32_t>(Uint(4)); }
  int64_t i64() { return static_cast<int64_t>(Uint(8)); }

  std::string str() { return nullable_str().value_or(std::string()); }
  std::optional<std::string> nullable_str() {
    int16_t n = i16();
    if (n < 0) return std::nullopt;
    return Take(static_cast<size_t>(n));
  }
  std::optional<std::string> nullable_bytes() {
    int32_t n = i32();
    if (n < 0) return std::nullopt;
    return Take(static_cast<size_t>(n));
  }
  std::string bytes() { return nullable_bytes().value_or(std::string()); }
  // An array's length: -1 for null; a length that cannot fit in what is left fails the reader.
  int32_t array() {
    int32_t n = i32();
    if (n < -1 || (n > 0 && static_cast<size_t>(n) > left())) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    return n;
  }
  int32_t count() { return std::max(array(), 0); }

  // Flexible versions.
  uint64_t uvarint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint64_t b = Uint(1);
      if (!ok_) return 0;
      v |= (b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  std::optional<std::string> compact_nullable_str() {
    uint64_t n = uvarint();
    if (n == 0) return std::nullopt;
    return Take(static_cast<size_t>(n - 1));
  }
  std::string compact_str() { return compact_nullable_str().value_or(std::string()); }
  // A compact array's length: -1 for null.
  int32_t compact_array() {
    uint64_t n = uvarint();
    if (n > left() + 1) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    return static_cast<int32_t>(n) - 1;
  }
  int32_t compact_count() { return std::max(compact_array(), 0); }
  // Skips a tagged-field section (none of them is read).
  void tags() {
    uint64_t n = uvarint();
    for (uint64_t i = 0; i < n && ok_; ++i) {
      uvarint();
      Take(static_cast<size_t>(uvarint()));
    }
  }

 private:
  uint64_t Uint(size_t n) {
    if (left() < n) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | *p_++;
    return v;
  }
  std::string Take(size_t n) {
    if (left() < n) {
      ok_ = false;
      p_ = end_;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

class Writer {
 public:
  std::string out;

  Writer& i8(int8_t v) { return Uint(static_cast<uint8_t>(v), 1); }
  Writer& boolean(bool v) { return Uint(v ? 1 : 0, 1); }
  Writer& i16(int16_t v) { return Uint(static_cast<uint16_t>(v), 2); }
  Writer& i32(int32_t v) { return Uint(static_cast<uint32_t>(v), 4); }
  Writer& i64(int64_t v) { return Uint(static_cast<uint64_t>(v), 8); }
  Writer& str(std::string_view s) {
    i16(static_cast<int16_t>(s.size()));
    out.append(s);
    return *this;
  }
  Writer& nullable_str(const std::optional<std::string>& s) {
    if (!s) return i16(-1);
    return str(*s);
  }
  Writer& bytes(std::string_view s) {
    i32(static_cast<int32_t>(s.size()));
    out.append(s);
    return *this;
  }
  Writer& nullable_bytes(const std::optional<std::string>& s) {
    if (!s) return i32(-1);
    return bytes(*s);
  }
  Writer& array(size_t n) { return i32(static_cast<int32_t>(n)); }
  // Flexible versions.
  Writer& uvarint(uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return *this;
  }
  Writer& compact_str(std::string_view s) {
    uvarint(s.size() + 1);
    out.append(s);
    return *this;
  }
  Writer& compact_nullable_str(const std::optional<std::string>& s) {
    if (!s) return uvarint(0);
    return compact_str(*s);
  }
  Writer& compact_array(size_t n) { return uvarint(n + 1); }
  Writer& tags() { return uvarint(0); }  // no tagged fields
  // Patches a big-endian int32 at `pos` (a length written before its content was known).
  void put_i32(size_t pos, int32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<char>((static_cast<uint32_t>(v) >> (24 - 8 * i)) & 0xff);
  }

 private:
  Writer& Uint(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * (n - 1 - i))) & 0xff));
    return *this;
  }
};

// CRC-32C (Castagnoli), the checksum of record batches.
inline uint32_t Crc32c(std::string_view data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xff] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace vorn::testing::kafka
