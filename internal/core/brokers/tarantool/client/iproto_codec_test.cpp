/*
 * Tests the codec without a connection: packets are made with the encoder or written out byte by
 * byte, then decoded and compared. The cases cover good and failed answers, packets and lengths
 * that must be refused, and the greeting with its scramble. Packet builds a response without the
 * length prefix, because DecodeResponse starts behind it.
 */
#include "internal/core/brokers/tarantool/client/iproto_codec.hpp"

#include <gtest/gtest.h>

namespace vorn::tarantool::iproto {
namespace {

// Key 0 is the status and key 1 the request id. Numbers below 128 take one byte each, so Packet(1,
// 0, ...) starts with a header of five bytes: 82 00 00 01 01.
std::string Packet(uint64_t sync, uint32_t code, const Value& body) {
  std::string out;
  EncodeValue(out, Value::MakeMap(
                       {{Value::Uint(0), Value::Uint(code)}, {Value::Uint(1), Value::Uint(sync)}}));
  EncodeValue(out, body);
  return out;
}

TEST(IprotoCodec, DecodesAnswersAndErrors) {
  // Equality looks at the kind as well, so each value has to survive the round trip with its kind.
  // The signed number is negative for that reason: a positive Int would come back as Uint.
  Value data = Value::List({Value::Int(-3), Value::Uint(UINT64_MAX), Value::String("x"),
                            Value::MakeMap({{Value::Uint(7), Value::Double(0.5)}})});
  auto ok = DecodeResponse(Packet(9, 0, Value::MakeMap({{Value::Uint(0x30), data}})));
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->sync, 9u);
  EXPECT_EQ(ok->code, 0u);
  EXPECT_EQ(Value::List(ok->data), data);

  auto err = DecodeResponse(
      Packet(2, 0x8000 | 0x24, Value::MakeMap({{Value::Uint(0x31), Value::String("boom")}})));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 0x24u);
  EXPECT_EQ(err->error, "boom");
}

TEST(IprotoCodec, BadPacketsAreErrorsOfThatPacket) {
  std::string good =
      Packet(1, 0, Value::MakeMap({{Value::Uint(0x30), Value::List({Value::Int(1)})}}));
  // Every truncation of a good packet.
  const size_t header = 5;  // an answer without a body (a ping's) ends there
  for (size_t n = 0; n < good.size(); ++n) {
    // Cut at five bytes, the header map is whole and makes a valid success without data. The other
    // lengths leave nothing at all or end inside a value.
    if (n == header) continue;
    EXPECT_FALSE(DecodeResponse(good.substr(0, n))) << n;
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  // With kMaxDepth at 64 this makes 69 lists around a number. Placed behind a good header and the
  // bytes 81 30, it is the data of an otherwise valid packet.
  std::string deep;
  for (int i = 0; i < kMaxDepth + 5; ++i) deep += '\x91';
  deep += '\x01';
  // Apart from the first two, the cases have a good header, so it is the body that must be
  // refused. The overlong array announces 4294967295 elements and has no byte behind its count.
  for (const Case& c : std::vector<Case>{
           {"header not a map", std::string("\x93\x01\x02\x03", 4)},
           {"no status", std::string("\x81\x01\x05", 3)},
           {"data not a list", Packet(1, 0, Value::MakeMap({{Value::Uint(0x30), Value::Int(5)}}))},
           {"error not a text",
            Packet(1, 0x8001, Value::MakeMap({{Value::Uint(0x31), Value::Int(5)}}))},
           {"array longer than the packet",
            std::string("\x82\x00\x00\x01\x01\x81\x30\xdd\xff\xff\xff\xff", 12)},
           {"too deep", Packet(1, 0, Value()).substr(0, 5) + "\x81\x30" + deep},
       }) {
    EXPECT_FALSE(DecodeResponse(c.bytes)) << c.name;
  }
  EXPECT_FALSE(DecodeLength(std::string("\xce\x7f\xff\xff\xff", 5)));  // over the limit
  EXPECT_FALSE(DecodeLength(std::string("\xce\x00\x00", 3)));          // truncated
  EXPECT_FALSE(DecodeLength(std::string("\xa1", 1)));                  // not an integer
  auto len = DecodeLength(std::string("\xce\x00\x00\x01\x00", 5));
  ASSERT_TRUE(len);
  EXPECT_EQ(*len, 256u);
}

TEST(IprotoCodec, GreetingAndScramble) {
  std::string g(128, ' ');
  std::string line1 = "Tarantool 2.6.0 (Binary) 2f5e1c2d-0000-0000-0000-000000000000";
  g.replace(0, line1.size(), line1);
  g[63] = '\n';
  std::string salt = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0..31
  g.replace(64, salt.size(), salt);
  g[127] = '\n';
  auto parsed = ParseGreeting(g);
  ASSERT_TRUE(parsed) << parsed.error().Text();
  EXPECT_EQ(parsed->version, line1);
  ASSERT_EQ(parsed->salt.size(), 32u);
  // Together with the size of 32 this shows that the zero byte the base64 decoder adds for the
  // padding was dropped.
  EXPECT_EQ(parsed->salt[31], '\x1f');
  EXPECT_EQ(Scramble(parsed->salt, "pw").size(), 20u);
  // The first has the right size but not the expected start, the second has the start but only 100
  // of the 128 bytes.
  EXPECT_FALSE(ParseGreeting(std::string(128, 'x')));
  EXPECT_FALSE(ParseGreeting(g.substr(0, 100)));
}

}  // namespace
}  // namespace vorn::tarantool::iproto
