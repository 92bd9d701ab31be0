// Avro's binary encoding of JSON values: each kind of schema with the bytes the Avro format
// defines for it, unions in both JSON forms, defaults, named types referred to (a recursive record
// included), and values that do not fit refused with the place in the value.
#include "internal/core/brokers/kafka/messages/avro.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::kafka::messages {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(AvroEncodeTest, ValuesAsAvrosBinaryEncoding) {
  const struct {
    std::string schema, value, bytes;
  } cases[] = {
      {R"("null")", "null", ""},
      {R"("boolean")", "true", B({1})},
      {R"("int")", "-64", B({0x7f})},
      {R"("int")", "64", B({0x80, 0x01})},
      {R"("long")", "-9223372036854775808",
       B({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {R"({"type":"long","logicalType":"timestamp-millis"})", "1", B({0x02})},
      {R"("float")", "1.5", B({0x00, 0x00, 0xc0, 0x3f})},
      {R"("double")", "-2", B({0, 0, 0, 0, 0, 0, 0x00, 0xc0})},
      {R"("string")", R"("foo")", B({0x06}) + "foo"},
      {R"("bytes")", R"("\u0000\u00ff")", B({0x04, 0x00, 0xff})},
      {R"({"type":"fixed","name":"Two","size":2})", R"("\u0001a")", B({0x01}) + "a"},
      {R"({"type":"enum","name":"Suit","symbols":["HEARTS","SPADES"]})", R"("SPADES")", B({0x02})},
      {R"({"type":"array","items":"long"})", "[3, 27]", B({0x04, 0x06, 0x36, 0x00})},
      {R"({"type":"array","items":"long"})", "[]", B({0x00})},
      {R"({"type":"map","values":"int"})", R"({"a":1})", B({0x02, 0x02}) + "a" + B({0x02, 0x00})},
      // Unions: null, Avro's JSON form naming the branch (named types by full or short name), a
      // plain value taking the first branch it fits.
      {R"(["null","string"])", "null", B({0x00})},
      {R"(["null","string"])", R"({"string":"a"})", B({0x02, 0x02}) + "a"},
      {R"(["null","string"])", R"("a")", B({0x02, 0x02}) + "a"},
      {R"(["int","double"])", "1.5", B({0x02, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
      {R"(["null",{"type":"enum","name":"E","namespace":"n","symbols":["X"]}])", R"({"n.E":"X"})",
       B({0x02, 0x00})},
      {R"(["null",{"type":"enum","name":"E","namespace":"n","symbols":["X"]}])", R"({"E":"X"})",
       B({0x02, 0x00})},
      // A record: fields in the schema's order whatever the value's, a missing one its default,
      // named types referred to by name within the record's namespace, itself included.
      {R"({"type":"record","name":"Node","namespace":"t","fields":[)"
       R"({"name":"id","type":"int"},{"name":"tag","type":{"type":"fixed","name":"Tag","size":1}},)"
       R"({"name":"again","type":"Tag","default":"z"},{"name":"next","type":["null","Node"],"default":null}]})",
       R"({"next":{"t.Node":{"id":2,"tag":"b"}},"tag":"a","id":1})",
       B({0x02}) + "a" + "z" + B({0x02, 0x04}) + "b" + "z" + B({0x00})},
  };
  for (const auto& c : cases) {
    auto got = AvroEncode(c.schema, c.value, 1024);
    ASSERT_TRUE(got) << c.schema << " " << c.value << ": " << got.error().Text();
    EXPECT_EQ(*got, c.bytes) << c.schema << " " << c.value;
  }
}

TEST(AvroEncodeTest, ValuesThatDoNotFitAreRefusedWithTheirPlace) {
  const std::string rec =
      R"({"type":"record","name":"R","fields":[{"name":"n","type":"int"},{"name":"l","type":{"type":"array","items":"string"}}]})";
  const struct {
    std::string schema, value, error;
  } cases[] = {
      {R"("int")", "2147483648", "$: expected a 32-bit integer, not 2147483648"},
      {R"("long")", "1.5", "$: expected a 64-bit integer, not 1.5"},
      {R"("string")", "1", "$: expected a string, not number"},
      {R"("bytes")", R"("\u0100")", "$: bytes are characters U+0000 to U+00FF"},
      {R"({"type":"fixed","name":"F","size":2})", R"("a")",
       "$: expected 2 bytes (characters U+0000 to U+00FF) for fixed F"},
      {R"({"type":"enum","name":"E","symbols":["A"]})", R"("B")", "$: expected a symbol of enum E"},
      {R"(["null","int"])", R"("x")", "$: the value fits no branch of the union"},
      {rec, R"({"n":1})", "$: field \"l\" of record R is missing and has no default"},
      {rec, R"({"n":1,"l":["a",2]})", "$.l[1]: expected a string, not number"},
      {rec, R"({"n":1,"l":[],"x":0})", "$: record R has no field \"x\""},
      {R"({"type":"map","values":"int"})", R"({"k":"v"})",
       "$[\"k\"]: expected a 32-bit integer, not string"},
      {R"("Unknown")", "1", "the schema names the unknown type \"Unknown\""},
      {R"({"type":"array","items":"string"})",
       R"(["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"])",
       "the encoded value exceeds 16 bytes"},
      {"{", "1", "the schema is not JSON: "},
      {R"("int")", "one", "the value is not JSON: "},
  };
  for (const auto& c : cases) {
    auto got = AvroEncode(c.schema, c.value, 16);
    ASSERT_FALSE(got) << c.schema << " " << c.value;
    EXPECT_EQ(got.error().Text().substr(0, c.error.size()), c.error) << c.schema << " " << c.value;
  }
  // A record nested in itself deeper than the encoder follows.
  std::string deep = R"({"v":1})";
  for (int i = 0; i < 80; ++i) deep = R"({"v":1,"next":{"N":)" + deep + "}}";
  auto nested = AvroEncode(R"({"type":"record","name":"N","fields":[{"name":"v","type":"int"},)"
                           R"({"name":"next","type":["null","N"],"default":null}]})",
                           deep, 1 << 20);
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().Text().find("nested deeper than 64"), std::string::npos)
      << nested.error().Text();
}

}  // namespace
}  // namespace vorn::kafka::messages
