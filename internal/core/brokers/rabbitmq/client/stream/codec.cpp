#include "internal/core/brokers/rabbitmq/client/stream/codec.hpp"

#include <lz4.h>
#include <lz4frame.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstring>
#include <memory>

namespace vorn::rabbitmq::stream {
namespace {

void PutBig(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint64_t GetBig(std::string_view in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

constexpr size_t kChunkHeader = 48;

// Inflates a gzip (or zlib) batch into exactly `expected` bytes.
Result<std::string> Inflate(std::string_view in, size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit2(&z, 32 + MAX_WBITS) != Z_OK) return Fail("gzip: cannot start inflating");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced != expected) {
    return Fail("gzip: the batch does not unpack to its stated length");
  }
  return out;
}

// CRC-32C (Castagnoli), as the snappy framing format checks each chunk with.
uint32_t Crc32c(std::string_view in) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : in) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t GetLittle(std::string_view in, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

constexpr std::string_view kSnappyStream("\xff\x06\x00\x00sNaPpY", 10);

// Appends one raw snappy block to `out`, which may not grow beyond `expected` bytes.
Status SnappyBlock(std::string_view in, size_t expected, std::string& out) {
  size_t n = 0;
  if (snappy_uncompressed_length(in.data(), in.size(), &n) != SNAPPY_OK) {
    return Fail("snappy: not a snappy block");
  }
  if (n > expected - out.size()) return Fail("snappy: the batch unpacks beyond its stated length");
  const size_t at = out.size();
  out.resize(at + n);
  size_t written = n;
  if (snappy_uncompress(in.data(), in.size(), out.data() + at, &written) != SNAPPY_OK ||
      written != n) {
    return Fail("snappy: corrupt block");
  }
  return {};
}

// A snappy batch: the framing format (stream identifier, then checked chunks), or one raw block.
Result<std::string> Unsnappy(std::string_view in, size_t expected) {
  std::string out;
  if (in.substr(0, kSnappyStream.size()) != kSnappyStream) {
    VORN_TRY(SnappyBlock(in, expected, out));
  } else {
    while (!in.empty()) {
      if (in.size() < 4) return Fail("snappy: truncated chunk header");
      const auto type = static_cast<unsigned char>(in[0]);
      const uint32_t length = GetLittle(in.substr(1), 3);
      in.remove_prefix(4);
      if (length > in.size()) return Fail("snappy: chunk longer than its batch");
      std::string_view body = in.substr(0, length);
      in.remove_prefix(length);
      if (type == 0xff || type == 0xfe || (type >= 0x80 && type <= 0xfd)) continue;  // skippable
      if (type > 0x01) return Fail(fmt::format("snappy: reserved chunk type 0x{:02x}", type));
      if (body.size() < 4) return Fail("snappy: chunk without its checksum");
      const uint32_t masked = GetLittle(body, 4);
      body.remove_prefix(4);
      const size_t at = out.size();
      if (type == 0x00) {
        VORN_TRY(SnappyBlock(body, expected, out));
      } else {
        if (body.size() > expected - out.size()) {
          return Fail("snappy: the batch unpacks beyond its stated length");
        }
        out.append(body);
      }
      const uint32_t crc = Crc32c(std::string_view(out).substr(at));
      if (((crc >> 15) | (crc << 17)) + 0xa282ead8u != masked) {
        return Fail("snappy: chunk checksum mismatch");
      }
    }
  }
  if (out.size() != expected) return Fail("snappy: the batch does not unpack to its stated length");
  return out;
}

// An LZ4 batch: the frame format, or one raw block.
Result<std::string> Unlz4(std::string_view in, size_t expected) {
  std::string out(expected, '\0');
  if (in.size() < 4 || GetLittle(in, 4) != 0x184D2204u) {
    if (in.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE) || expected > INT32_MAX ||
        LZ4_decompress_safe(in.data(), out.data(), static_cast<int>(in.size()),
                            static_cast<int>(expected)) != static_cast<int>(expected)) {
      return Fail("lz4: the batch does not unpack to its stated length");
    }
    return out;
  }
  LZ4F_dctx* raw = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) {
    return Fail("lz4: cannot start unpacking");
  }
  std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> ctx(
      raw, &LZ4F_freeDecompressionContext);
  size_t produced = 0;
  size_t hint = 1;
  while (!in.empty() && hint != 0) {
    size_t out_size = expected - produced;
    size_t in_size = in.size();
    hint =
        LZ4F_decompress(ctx.get(), out.data() + produced, &out_size, in.data(), &in_size, nullptr);
    if (LZ4F_isError(hint)) {
      return Fail(fmt::format("lz4: {}", LZ4F_getErrorName(hint)));
    }
    produced += out_size;
    in.remove_prefix(in_size);
    if (in_size == 0 && out_size == 0) break;  // no progress: the output is full
  }
  if (hint != 0 || produced != expected) {
    return Fail("lz4: the batch does not unpack to its stated length");
  }
  return out;
}

Result<std::string> Unzstd(std::string_view in, size_t expected) {
  std::string out(expected, '\0');
  const size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(n)) return Fail(fmt::format("zstd: {}", ZSTD_getErrorName(n)));
  if (n != expected) return Fail("zstd: the batch does not unpack to its stated length");
  return out;
}

// The plain records of a batch packed with the compression of its entry header.
Result<std::string> Unpack(int compression, std::string_view packed, size_t expected) {
  switch (compression) {
    case 1:
      return Inflate(packed, expected);
    case 2:
      return Unsnappy(packed, expected);
    case 3:
      return Unlz4(packed, expected);
    case 4:
      return Unzstd(packed, expected);
    default:
      return Failf("chunk: batch compression {} is not supported", compression);
  }
}

// The records of an unpacked batch: `count` times a uint32 size and that many bytes.
// Every record costs its bookkeeping as well, so empty records cannot pile up without bound.
constexpr size_t kRecordCost = 32;
constexpr std::string_view kOverBudget = "chunk: messages exceed the read's memory limit";

Status ReadBatch(std::string_view data, uint16_t count, std::vector<std::string>& out,
                 size_t& budget) {
  for (uint16_t i = 0; i < count; ++i) {
    if (budget < kRecordCost) return Fail(Error(std::string(kOverBudget)));
    budget -= kRecordCost;
    if (data.size() < 4) return Fail("chunk: truncated batch record");
    uint64_t size = GetBig(data, 4);
    data.remove_prefix(4);
    if (size > data.size()) return Fail("chunk: batch record longer than its batch");
    out.emplace_back(data.substr(0, size));
    data.remove_prefix(size);
  }
  return {};
}

}  // namespace

std::string ResponseCodeText(uint16_t code) {
  switch (code) {
    case 1:
      return "ok";
    case 2:
      return "stream does not exist";
    case 3:
      return "subscription id already exists";
    case 4:
      return "subscription id does not exist";
    case 5:
      return "stream already exists";
    case 6:
      return "stream not available";
    case 7:
      return "SASL mechanism not supported";
    case 8:
      return "authentication failure";
    case 9:
      return "SASL error";
    case 10:
      return "SASL challenge";
    case 11:
      return "SASL authentication failure loopback";
    case 12:
      return "virtual host access failure";
    case 13:
      return "unknown frame";
    case 14:
      return "frame too large";
    case 15:
      return "internal error";
    case 16:
      return "access refused";
    case 17:
      return "precondition failed";
    case 18:
      return "publisher does not exist";
    case 19:
      return "no offset";
  }
  return fmt::format("response code {}", code);
}

FrameWriter::FrameWriter(uint16_t key, uint16_t version) {
  PutBig(body_, key, 2);
  PutBig(body_, version, 2);
}
FrameWriter& FrameWriter::U8(uint8_t v) { return PutBig(body_, v, 1), *this; }
FrameWriter& FrameWriter::U16(uint16_t v) { return PutBig(body_, v, 2), *this; }
FrameWriter& FrameWriter::U32(uint32_t v) { return PutBig(body_, v, 4), *this; }
FrameWriter& FrameWriter::U64(uint64_t v) { return PutBig(body_, v, 8), *this; }
FrameWriter& FrameWriter::String(std::string_view s) {
  if (s.size() > 32767) s = s.substr(0, 32767);
  PutBig(body_, s.size(), 2);
  body_.append(s);
  return *this;
}
FrameWriter& FrameWriter::Bytes(std::string_view s) {
  PutBig(body_, s.size(), 4);
  body_.append(s);
  return *this;
}
FrameWriter& FrameWriter::Raw(std::string_view s) {
  body_.append(s);
  return *this;
}
std::string FrameWriter::Finish() const {
  std::string out;
  out.reserve(body_.size() + 4);
  PutBig(out, body_.size(), 4);
  out.append(body_);
  return out;
}

bool FrameReader::Take(size_t n, std::string_view& out) {
  if (!ok_ || in_.size() < n) {
    ok_ = false;
    return false;
  }
  out = in_.substr(0, n);
  in_.remove_prefix(n);
  return true;
}
uint8_t FrameReader::U8() {
  std::string_view b;
  return Take(1, b) ? static_cast<uint8_t>(GetBig(b, 1)) : 0;
}
uint16_t FrameReader::U16() {
  std::string_view b;
  return Take(2, b) ? static_cast<uint16_t>(GetBig(b, 2)) : 0;
}
uint32_t FrameReader::U32() {
  std::string_view b;
  return Take(4, b) ? static_cast<uint32_t>(GetBig(b, 4)) : 0;
}
uint64_t FrameReader::U64() {
  std::string_view b;
  return Take(8, b) ? GetBig(b, 8) : 0;
}
std::string FrameReader::String() {
  auto n = static_cast<int16_t>(U16());
  if (!ok_ || n <= 0) return {};
  std::string_view b;
  return Take(static_cast<size_t>(n), b) ? std::string(b) : std::string();
}
std::string_view FrameReader::Bytes() {
  auto n = static_cast<int32_t>(U32());
  if (!ok_ || n <= 0) return {};
  std::string_view b;
  return Take(static_cast<size_t>(n), b) ? b : std::string_view();
}
std::string_view FrameReader::Rest() {
  std::string_view r = ok_ ? in_ : std::string_view();
  in_ = {};
  return r;
}

Result<Frame> ParseFrame(std::string_view content) {
  if (content.size() < 4) return Fail("frame shorter than its key and version");
  Frame f;
  f.key = static_cast<uint16_t>(GetBig(content, 2));
  f.version = static_cast<uint16_t>(GetBig(content.substr(2), 2));
  f.body = content.substr(4);
  return f;
}

std::optional<ChunkHeader> ReadChunkHeader(std::string_view in) {
  if (in.size() < kChunkHeader || (static_cast<unsigned char>(in[0]) >> 4) != 5) {
    return std::nullopt;
  }
  FrameReader h(in.substr(0, kChunkHeader));
  ChunkHeader out;
  (void)h.U8();
  out.type = h.U8();
  (void)h.U16();  // entries
  out.records = h.U32();
  (void)h.U64();  // timestamp
  (void)h.U64();  // epoch
  out.first_offset = h.U64();
  return out;
}

Result<Chunk> ReadChunk(std::string_view in, size_t max_bytes) {
  if (in.size() < kChunkHeader) return Fail("chunk: truncated header");
  FrameReader h(in.substr(0, kChunkHeader));
  const uint8_t magic_version = h.U8();
  if ((magic_version >> 4) != 5) return Failf("chunk: unknown magic 0x{:02x}", magic_version);
  Chunk c;
  c.type = h.U8();
  const uint16_t entries = h.U16();
  (void)h.U32();  // number of records
  c.timestamp = static_cast<int64_t>(h.U64());
  (void)h.U64();  // epoch
  c.first_offset = h.U64();
  (void)h.U32();  // checksum
  const uint32_t data_length = h.U32();
  (void)h.U32();  // trailer length
  std::string_view data = in.substr(kChunkHeader);
  if (data_length > data.size()) return Fail("chunk: data longer than the frame");
  data = data.substr(0, data_length);
  size_t budget = max_bytes;
  for (uint16_t i = 0; i < entries; ++i) {
    if (data.empty()) return Fail("chunk: fewer entries than its header counts");
    const auto first = static_cast<unsigned char>(data[0]);
    if ((first & 0x80) == 0) {
      if (data.size() < 4) return Fail("chunk: truncated entry");
      const uint64_t size = GetBig(data, 4) & 0x7fffffff;
      data.remove_prefix(4);
      if (size > data.size()) return Fail("chunk: entry longer than its chunk");
      if (size + kRecordCost > budget) {
        return Fail("chunk: messages exceed the read's memory limit");
      }
      budget -= size + kRecordCost;
      c.messages.emplace_back(data.substr(0, size));
      data.remove_prefix(size);
      continue;
    }
    if (data.size() < 11) return Fail("chunk: truncated batch header");
    const int compression = (first >> 4) & 0x7;
    const auto count = static_cast<uint16_t>(GetBig(data.substr(1), 2));
    const uint64_t unpacked = GetBig(data.substr(3), 4);
    const uint64_t length = GetBig(data.substr(7), 4);
    data.remove_prefix(11);
    if (length > data.size()) return Fail("chunk: batch longer than its chunk");
    std::string_view packed = data.substr(0, length);
    data.remove_prefix(length);
    const uint64_t charged = compression == 0 ? length : unpacked;
    if (charged > budget) return Fail("chunk: messages exceed the read's memory limit");
    budget -= charged;
    // A batch that cannot be read is skipped whole; the entries around it are kept.
    const size_t at = c.messages.size();
    Status read;
    if (compression == 0) {
      read = ReadBatch(packed, count, c.messages, budget);
    } else if (auto plain = Unpack(compression, packed, unpacked); plain) {
      read = ReadBatch(*plain, count, c.messages, budget);
    } else {
      read = Fail(plain.error());
    }
    if (!read) {
      if (read.error().Text() == kOverBudget) return Fail(read.error());
      c.messages.resize(at);
      c.skipped.push_back({at, count, read.error().Text()});
    }
  }
  return c;
}

}  // namespace vorn::rabbitmq::stream
