#include <gtest/gtest.h>

#include "internal/core/brokers/rabbitmq/client/stream/amqp10.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/amqp10_test_support.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/codec.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::rabbitmq::stream {
namespace {

using namespace testing;

const std::string kUuid("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x23\x45\x67\x89\xab\xcd\xef", 16);

std::string FullMessage() {
  return Section(0x70, List({True(), "\x50\x07"})) +
         Section(0x73, List({Uuid(kUuid), Null(), Str("to-addr"), Null(), Str("reply"), Ulong(42),
                             Sym("text/plain"), Sym("gzip"), Null(), Stamp(1767323045678)})) +
         Section(0x74,
                 Map({Str("flag"), True(), Str("n"), Long(-7), Str("when"), Stamp(1767323045678),
                      Str("bin"), Bin(std::string("\x01\xff", 2)), Str("d"), Double(1.5)})) +
         Data("first") + Data("second");
}

TEST(Amqp10Test, DecodesSectionsAndTheirKinds) {
  auto m = DecodeAmqp10Message(FullMessage());
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_TRUE(m->header);
  EXPECT_TRUE(m->header->durable);
  EXPECT_EQ(m->header->priority, 7);
  ASSERT_TRUE(m->properties);
  EXPECT_EQ(Amqp10Text(*m->properties->message_id), "12345678-9abc-def0-0123-456789abcdef");
  EXPECT_EQ(Amqp10Text(*m->properties->correlation_id), "42");
  EXPECT_EQ(m->properties->to, "to-addr");
  EXPECT_EQ(m->properties->content_type, "text/plain");
  EXPECT_EQ(m->properties->creation_time, 1767323045678);
  ASSERT_EQ(m->data.size(), 2u);
  EXPECT_EQ(m->data[0], "first");
  std::string props;
  for (const auto& [k, v] : m->application_properties) {
    props += k + "=" + json::Serialize(Amqp10JSON(v)) + ";";
  }
  EXPECT_EQ(props, R"(flag=true;n=-7;when="2026-01-02T03:04:05.678Z";bin="0x01ff";d=1.5;)");
  // A printable byte string is its text.
  auto id = DecodeAmqp10Value(Bin("order-7"));
  ASSERT_TRUE(id);
  EXPECT_EQ(Amqp10Text(*id), "order-7");
}

TEST(Amqp10Test, BadInputIsAnErrorForThatMessage) {
  const std::string good = FullMessage();
  // Every cut of a good message is refused or decodes a prefix of sections, never more.
  for (size_t n = 0; n < good.size(); ++n) {
    auto m = DecodeAmqp10Message(good.substr(0, n));
    if (m) EXPECT_LE(m->data.size(), 1u) << n;
  }
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"unknown type code", std::string("\x00\x53\x75\x5f", 4)},
      {"undescribed section", Str("x")},
      {"unknown section", Section(0x7f, Null())},
      {"length beyond input", std::string("\x00\x53\x75\xb0\x7f\xff\xff\xff", 8)},
      {"list count beyond its bytes",
       std::string("\x00\x53\x73\xd0\x00\x00\x00\x04\xff\xff\xff\xff", 12)},
      {"odd map", Section(0x74, Map({Str("k")}))},
      {"data not binary", Section(0x75, Str("x"))},
      {"property of the wrong type", Section(0x73, List({Null(), Null(), Long(1)}))},
      {"deep nesting", std::string(200, '\xc0')},
      {"bad boolean", std::string("\x56\x02", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeAmqp10Message(c.bytes)) << c.name;
  }
  // Many values for few bytes are refused without building them.
  std::string nulls =
      "\xf0" + Big(2000004, 4) + Big(2000000, 4) + "\x40" + std::string(2000000, '\x40');
  EXPECT_FALSE(DecodeAmqp10Value(nulls));
}

TEST(StreamChunkTest, ReadsEntriesAndBatches) {
  const std::vector<std::string> batch = {"b1", "b22"};
  const std::string chunk =
      ChunkOf({SimpleEntry("one"), BatchEntry(batch, false), BatchEntry(batch, true)}, 5);
  auto c = ReadChunk(chunk);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->messages, (std::vector<std::string>{"one", "b1", "b22", "b1", "b22"}));
  EXPECT_EQ(c->timestamp, 1700000000000);

  // Every cut is an error, never a read past the input.
  for (size_t n = 0; n < chunk.size(); ++n) EXPECT_FALSE(ReadChunk(chunk.substr(0, n))) << n;
  std::string bad_magic = chunk;
  bad_magic[0] = '\x10';
  EXPECT_FALSE(ReadChunk(bad_magic));
  // A batch that claims to unpack to more than the read allows is refused before unpacking.
  EXPECT_FALSE(ReadChunk(ChunkOf({BatchEntry(batch, true)}, 2), 4));
  // Many empty records are charged as well.
  std::vector<std::string> empties(60000, "");
  EXPECT_FALSE(ReadChunk(ChunkOf({BatchEntry(empties, false)}, 60000), 1 << 20));
}

// Every compression a publisher may put on a batch unpacks; a batch that does not is skipped with
// its cause, and the entries around it are kept.
TEST(StreamChunkTest, CompressedBatchesAndThoseThatCannotBeRead) {
  std::vector<std::string> batch = {"b1", "b22", std::string(200000, 'x')};
  const auto plain_of = [](const std::string& p) { return p; };
  struct Case {
    std::string name;
    std::string entry;
    std::string skipped;  // the skipped batch's error, "" when the batch reads
  } cases[] = {
      {"gzip", PackedBatchEntry(batch, Packing::kGzip), ""},
      {"snappy framed", PackedBatchEntry(batch, Packing::kSnappy), ""},
      {"snappy raw", PackedBatchEntry(batch, 2, [](const std::string& p) { return SnappyRaw(p); }),
       ""},
      {"lz4 frame", PackedBatchEntry(batch, Packing::kLz4), ""},
      {"lz4 raw",
       PackedBatchEntry(batch, 3,
                        [](const std::string& p) {
                          std::string out(LZ4_compressBound(static_cast<int>(p.size())), '\0');
                          out.resize(LZ4_compress_default(p.data(), out.data(),
                                                          static_cast<int>(p.size()),
                                                          static_cast<int>(out.size())));
                          return out;
                        }),
       ""},
      {"zstd", PackedBatchEntry(batch, Packing::kZstd), ""},
      {"unknown code", PackedBatchEntry(batch, 7, plain_of),
       "chunk: batch compression 7 is not supported"},
      {"zstd of other bytes", PackedBatchEntry(batch, 4, plain_of),
       "zstd: Unknown frame descriptor"},
      {"snappy checksum",
       PackedBatchEntry(batch, 2,
                        [](const std::string& p) {
                          std::string framed = SnappyFramed(p);
                          framed[14] = static_cast<char>(framed[14] ^ 1);  // the first checksum
                          return framed;
                        }),
       "snappy: chunk checksum mismatch"},
      {"lz4 cut short",
       PackedBatchEntry(batch, 3,
                        [](const std::string& p) {
                          std::string frame = Lz4Frame(p);
                          return frame.substr(0, frame.size() / 2);
                        }),
       "lz4: the batch does not unpack to its stated length"},
      {"gzip of other bytes", PackedBatchEntry(batch, 1, plain_of),
       "gzip: the batch does not unpack to its stated length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chunk = ReadChunk(ChunkOf({SimpleEntry("before"), c.entry, SimpleEntry("after")}, 5));
    ASSERT_TRUE(chunk) << chunk.error().Text();
    if (c.skipped.empty()) {
      EXPECT_TRUE(chunk->skipped.empty()) << chunk->skipped[0].error;
      ASSERT_EQ(chunk->messages.size(), 5u);
      EXPECT_EQ(chunk->messages[1], "b1");
      EXPECT_EQ(chunk->messages[3], batch[2]);
      EXPECT_EQ(chunk->messages[4], "after");
    } else {
      EXPECT_EQ(chunk->messages, (std::vector<std::string>{"before", "after"}));
      ASSERT_EQ(chunk->skipped.size(), 1u);
      EXPECT_EQ(chunk->skipped[0].at, 1u);
      EXPECT_EQ(chunk->skipped[0].count, 3u);
      EXPECT_EQ(chunk->skipped[0].error, c.skipped);
    }
  }
  // The header names a chunk that cannot be read at all.
  const std::string whole = ChunkOf({SimpleEntry("one")}, 1);
  auto header = ReadChunkHeader(whole);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->records, 1u);
  EXPECT_EQ(header->type, 0);
  EXPECT_FALSE(ReadChunkHeader(whole.substr(0, 47)));
}

}  // namespace
}  // namespace vorn::rabbitmq::stream
