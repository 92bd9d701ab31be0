// The byte layer of the RabbitMQ stream protocol: big-endian frame fields, the frames this client
// sends, and the reading of a delivered chunk into its messages. Every reader takes its bytes as
// they came from the network: a short, overlong or unknown input is an error, never a read
// outside the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::rabbitmq::stream {

// The largest frame read from a server, and the most message bytes one chunk may unpack to.
inline constexpr uint32_t kMaxFrame = 16u << 20;
inline constexpr size_t kMaxChunkBytes = 64u << 20;

enum Command : uint16_t {
  kDeclarePublisher = 1,
  kPublish = 2,
  kPublishConfirm = 3,
  kPublishError = 4,
  kSubscribe = 7,
  kDeliver = 8,
  kCredit = 9,
  kQueryOffset = 11,
  kUnsubscribe = 12,
  kMetadataUpdate = 16,
  kPeerProperties = 17,
  kSaslHandshake = 18,
  kSaslAuthenticate = 19,
  kTune = 20,
  kOpen = 21,
  kClose = 22,
  kHeartbeat = 23,
};
inline constexpr uint16_t kResponse = 0x8000;
inline constexpr uint16_t kCodeOk = 1;

enum OffsetType : uint16_t {
  kOffsetFirst = 1,
  kOffsetLast = 2,
  kOffsetNext = 3,
  kOffsetAt = 4,
  kOffsetTimestamp = 5,
};

// The text of a response code ("stream does not exist", "authentication failure", ...).
std::string ResponseCodeText(uint16_t code);

// One frame being built: key and version first, the size put in front by Finish.
class FrameWriter {
 public:
  FrameWriter(uint16_t key, uint16_t version = 1);
  FrameWriter& U8(uint8_t v);
  FrameWriter& U16(uint16_t v);
  FrameWriter& U32(uint32_t v);
  FrameWriter& U64(uint64_t v);
  FrameWriter& String(std::string_view s);  // int16 length; texts longer than 32767 are cut
  FrameWriter& Bytes(std::string_view s);   // int32 length
  FrameWriter& Raw(std::string_view s);
  std::string Finish() const;

 private:
  std::string body_;
};

// Fields read in order from one frame's body; the first field that does not fit fails the reader
// and every later read gives zero values.
class FrameReader {
 public:
  explicit FrameReader(std::string_view in) : in_(in) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::string String();  // a null text (-1) reads as empty
  std::string_view Bytes();
  std::string_view Rest();
  bool ok() const { return ok_; }
  size_t remaining() const { return in_.size(); }

 private:
  bool Take(size_t n, std::string_view& out);
  std::string_view in_;
  bool ok_ = true;
};

// The header of one frame: key (with the response bit) and version; `body` is what follows.
struct Frame {
  uint16_t key = 0;
  uint16_t version = 0;
  std::string_view body;
};
// Splits one frame's content (what follows its size field).
Result<Frame> ParseFrame(std::string_view content);

// A batch of a chunk that could not be read: it stood before messages[at] and held `count`
// messages.
struct SkippedBatch {
  size_t at = 0;
  uint16_t count = 0;
  std::string error;
};

// The messages of one delivered chunk, oldest first.
struct Chunk {
  uint8_t type = 0;  // 0 for user messages
  uint64_t first_offset = 0;
  int64_t timestamp = 0;  // milliseconds since 1970
  std::vector<std::string> messages;
  std::vector<SkippedBatch> skipped;
};
// The fields of a chunk's 48-byte header that name it, when the header is whole.
struct ChunkHeader {
  uint8_t type = 0;
  uint64_t first_offset = 0;
  uint32_t records = 0;  // the messages it holds, those of its batches included
};
std::optional<ChunkHeader> ReadChunkHeader(std::string_view chunk);

// Reads a chunk: its 48-byte header, then its entries, each a message or a batch of messages
// (uncompressed, gzip, snappy, lz4 or zstd); at most `max_bytes` of message bytes are unpacked.
// A batch that does not unpack or read is skipped (and listed); a chunk whose layout is broken
// fails whole.
Result<Chunk> ReadChunk(std::string_view chunk, size_t max_bytes = kMaxChunkBytes);

}  // namespace vorn::rabbitmq::stream
