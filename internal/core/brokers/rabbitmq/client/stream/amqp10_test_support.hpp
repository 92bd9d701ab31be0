// Test support: an AMQP 1.0 message encoder for the kinds the tests write (a writer of their own,
// independent of the decoder), and the stream protocol's publish and chunk layouts.
#pragma once

#include <lz4.h>
#include <lz4frame.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::rabbitmq::stream::testing {

inline std::string Big(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// Encoded values.
inline std::string Null() { return std::string(1, '\x40'); }
inline std::string True() { return std::string(1, '\x41'); }
inline std::string Str(std::string_view s) { return "\xa1" + Big(s.size(), 1) + std::string(s); }
inline std::string Sym(std::string_view s) { return "\xa3" + Big(s.size(), 1) + std::string(s); }
inline std::string Bin(std::string_view s) { return "\xa0" + Big(s.size(), 1) + std::string(s); }
inline std::string Ulong(uint64_t v) { return "\x80" + Big(v, 8); }
inline std::string Long(int64_t v) { return "\x81" + Big(static_cast<uint64_t>(v), 8); }
inline std::string Stamp(int64_t ms) { return "\x83" + Big(static_cast<uint64_t>(ms), 8); }
inline std::string Uuid(std::string_view sixteen) { return "\x98" + std::string(sixteen); }
inline std::string Double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return "\x82" + Big(bits, 8);
}
inline std::string List(const std::vector<std::string>& items) {
  std::string body;
  for (const auto& i : items) body += i;
  return "\xd0" + Big(body.size() + 4, 4) + Big(items.size(), 4) + body;
}
// Alternating keys and values.
inline std::string Map(const std::vector<std::string>& items) {
  std::string body;
  for (const auto& i : items) body += i;
  return "\xd1" + Big(body.size() + 4, 4) + Big(items.size(), 4) + body;
}
inline std::string Section(uint8_t code, const std::string& value) {
  return std::string("\x00\x53", 2) + static_cast<char>(code) + value;
}
inline std::string Data(std::string_view body) {
  return Section(0x75, "\xb0" + Big(body.size(), 4) + std::string(body));
}

// A chunk of simple entries (and, when `batch` is non-empty, one gzip batch of those messages).
inline std::string Gzip(std::string_view in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}
// A batch entry (as a chunk holds it, and as a publish frame carries it after its id).
inline std::string BatchEntry(const std::vector<std::string>& messages, bool gzip) {
  std::string plain;
  for (const auto& m : messages) plain += Big(m.size(), 4) + m;
  std::string packed = gzip ? Gzip(plain) : plain;
  const char first = static_cast<char>(0x80 | ((gzip ? 1 : 0) << 4));
  return std::string(1, first) + Big(messages.size(), 2) + Big(plain.size(), 4) +
         Big(packed.size(), 4) + packed;
}
// The sub-entry compressions a stream publisher may use.
enum class Packing { kNone = 0, kGzip = 1, kSnappy = 2, kLz4 = 3, kZstd = 4 };

inline std::string Little(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}
// CRC-32C written bit by bit, masked as the snappy framing format stores it.
inline uint32_t MaskedCrc32c(std::string_view in) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : in) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
  }
  c = ~c;
  return ((c >> 15) | (c << 17)) + 0xa282ead8u;
}
inline std::string SnappyRaw(std::string_view in) {
  std::string out(snappy_max_compressed_length(in.size()), '\0');
  size_t n = out.size();
  snappy_compress(in.data(), in.size(), out.data(), &n);
  out.resize(n);
  return out;
}
// The snappy framing format as stream clients write it: the stream identifier, then compressed
// chunks of at most 64 KiB of input each.
inline std::string SnappyFramed(std::string_view in) {
  std::string out("\xff\x06\x00\x00sNaPpY", 10);
  do {
    std::string_view part = in.substr(0, 65536);
    in.remove_prefix(part.size());
    std::string body = Little(MaskedCrc32c(part), 4) + SnappyRaw(part);
    out += '\x00' + Little(body.size(), 3) + body;
  } while (!in.empty());
  return out;
}
inline std::string Lz4Frame(std::string_view in) {
  std::string out(LZ4F_compressFrameBound(in.size(), nullptr), '\0');
  out.resize(LZ4F_compressFrame(out.data(), out.size(), in.data(), in.size(), nullptr));
  return out;
}
inline std::string Zstd(std::string_view in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}
// A batch entry whose records are packed by `pack` (its bytes as given) under the compression
// code `code` of the entry header.
template <class Pack>
std::string PackedBatchEntry(const std::vector<std::string>& messages, int code, Pack pack) {
  std::string plain;
  for (const auto& m : messages) plain += Big(m.size(), 4) + m;
  std::string packed = pack(plain);
  const char first = static_cast<char>(0x80 | (code << 4));
  return std::string(1, first) + Big(messages.size(), 2) + Big(plain.size(), 4) +
         Big(packed.size(), 4) + packed;
}
inline std::string PackedBatchEntry(const std::vector<std::string>& messages, Packing p) {
  return PackedBatchEntry(messages, static_cast<int>(p), [p](const std::string& plain) {
    switch (p) {
      case Packing::kGzip:
        return Gzip(plain);
      case Packing::kSnappy:
        return SnappyFramed(plain);
      case Packing::kLz4:
        return Lz4Frame(plain);
      case Packing::kZstd:
        return Zstd(plain);
      case Packing::kNone:
        break;
    }
    return plain;
  });
}
inline std::string SimpleEntry(std::string_view m) { return Big(m.size(), 4) + std::string(m); }
inline std::string ChunkOf(const std::vector<std::string>& entries, uint32_t records) {
  std::string data;
  for (const auto& e : entries) data += e;
  std::string h;
  h += '\x50';
  h += '\x00';
  h += Big(entries.size(), 2);
  h += Big(records, 4);
  h += Big(1700000000000ull, 8);
  h += Big(1, 8);
  h += Big(0, 8);
  h += Big(0, 4);
  h += Big(data.size(), 4);
  h += Big(0, 4);
  h += Big(0, 4);
  return h + data;
}

}  // namespace vorn::rabbitmq::stream::testing
