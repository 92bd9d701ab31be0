// The parameter-value union and its member records.
#include <gtest/gtest.h>

#include "pkg/models/model_test_util.hpp"
#include "pkg/models/params.gen.hpp"

namespace vorn::models {
namespace {

using testing::Decode;
using testing::Encode;
using testing::ErrorText;
using testing::Read;
using testing::Write;

// The union stores the whole text as raw JSON and fills its typed `type` from it. Writing lays
// `type` over the raw members and sorts the keys, so type, to, from, min come out as from, min,
// to, type.
TEST(ParamValueDtoTest, KeepsEveryMemberAndReadsOnlyType) {
  auto p = Read<ParamValueDto>(R"({"type":"RANDOM_LONG","to":10,"from":1,"min":"3"})");
  EXPECT_EQ(Write(p), R"({"from":1,"min":"3","to":10,"type":"RANDOM_LONG"})");
  // A missing "type" does not fail the read. The failure comes later, from ValueByDiscriminator,
  // whose message then ends with the empty discriminator.
  auto v = Read<ParamValueDto>(R"({"value":"abc"})");
  EXPECT_EQ(v.type, "");
  EXPECT_EQ(Write(v), R"({"type":"","value":"abc"})");
  EXPECT_EQ(ErrorText(v.ValueByDiscriminator()), "unknown discriminator value: ");
  ParamValueDto uuid;
  uuid.type = "RANDOM_UUID";
  EXPECT_EQ(Write(uuid), R"({"type":"RANDOM_UUID"})");
  // A "type" of the wrong JSON kind does fail the read, unlike an unknown text.
  ParamValueDto five;
  EXPECT_EQ(ErrorText(five.UnmarshalJSON(R"({"type":5})")),
            "error reading 'type': json: cannot unmarshal number into Go value of type "
            "models.ParamType");
  // Not checked against the enumeration on decoding.
  auto odd = Read<ParamValueDto>(R"({"type":"WHATEVER"})");
  EXPECT_EQ(odd.type, "WHATEVER");
  // Valid() is the separate test for membership in the enumeration, so code that needs a known
  // type has to call it after reading.
  EXPECT_FALSE(odd.type.Valid());
}

TEST(ParamValueDtoTest, ValueByDiscriminatorSelectsTheRecord) {
  struct Case {
    const char* type;
    size_t index;  // alternative of ParamValueDto::Variant
  };
  using V = ParamValueDto::Variant;
  // Builds the variant from a default value of the tag's type and asks for its index, so the table
  // follows the order of alternatives in the variant instead of fixed numbers.
  auto index_of = [](auto tag) { return V(decltype(tag)()).index(); };
  // Several discriminators share a record: five types select the string record and three the time
  // record.
  const size_t string_rec = index_of(StringParamValueDto());
  const size_t time_rec = index_of(RandomTimeParamValueDto());
  const Case cases[] = {
      {"STRING", string_rec},
      {"DEFAULT", string_rec},
      {"RANDOM_REGEXP", string_rec},
      {"CURRENT_DATE", string_rec},
      {"CURRENT_DATE_TIME", string_rec},
      {"RANDOM_DATE", time_rec},
      {"RANDOM_DATE_TIME", time_rec},
      {"RANDOM_TIME", time_rec},
      {"RANDOM_DICTIONARY", index_of(DictionaryParamValueDto())},
      {"RANDOM_UUID", index_of(ParamValueDto())},
      {"RANDOM_LONG", index_of(RandomLongParamValueDto())},
      {"RANDOM_STRING", index_of(RandomStringParamValueDto())},
      {"RANDOM_NUMERIC", index_of(RandomNumericParamValueDto())},
      {"EXCEL", index_of(ExcelParamValueDto())},
      {"REST", index_of(RestParamValueDto())},
  };
  for (const auto& c : cases) {
    // The unknown member "x" and the absence of the record's own members must not disturb the
    // selection; the members are optional when a record is read.
    auto p = Read<ParamValueDto>(std::string(R"({"x":1,"type":")") + c.type + "\"}");
    auto v = p.ValueByDiscriminator();
    ASSERT_TRUE(v) << c.type << ": " << v.error().Text();
    EXPECT_EQ(v->index(), c.index) << c.type;
  }
  // RANDOM_UUID selects the union type itself as the alternative. Its raw JSON is the input text
  // unchanged, with "type" still before "x", because sorting happens on writing.
  auto uuid = Read<ParamValueDto>(R"({"type":"RANDOM_UUID","x":1})").ValueByDiscriminator();
  EXPECT_EQ(std::get<ParamValueDto>(*uuid).raw_json(), R"({"type":"RANDOM_UUID","x":1})");
  EXPECT_EQ(std::get<ParamValueDto>(*uuid).type, "RANDOM_UUID");
  // The lookup compares exact text: neither a shortened name nor lower case finds a record.
  for (const char* t : {"DICTIONARY", "random_long"}) {
    auto p = Read<ParamValueDto>(std::string(R"({"type":")") + t + "\"}");
    EXPECT_EQ(ErrorText(p.ValueByDiscriminator()),
              std::string("unknown discriminator value: ") + t);
  }
}

TEST(ParamValueDtoTest, MemberReadingHappensOnlyInAs) {
  // Neither value fits an int64 member, yet the union accepts both and writes them back as they
  // came, since it does not look into "from".
  for (const char* from : {"1.5", "\"1\""}) {
    std::string json = std::string(R"({"type":"RANDOM_LONG","from":)") + from + "}";
    auto p = Read<ParamValueDto>(json);
    EXPECT_EQ(Write(p), std::string(R"({"from":)") + from + R"(,"type":"RANDOM_LONG"})");
    // The message quotes the literal for a number that does not fit an integer, but names just the
    // kind for a string.
    std::string got = std::string(from) == "1.5" ? "number 1.5" : "string";
    std::string want =
        "error reading 'from': json: cannot unmarshal " + got + " into Go value of type int64";
    EXPECT_EQ(ErrorText(p.AsRandomLongParamValueDto()), want);
    // Selecting by discriminator reads the same record as the direct As call, so the error text is
    // identical.
    EXPECT_EQ(ErrorText(p.ValueByDiscriminator()), want);
  }
  // As does not compare the type with the requested record: a STRING value reads as a
  // random-string record, with `length` absent and the type kept as it was.
  auto s = Read<ParamValueDto>(R"({"type":"STRING","value":"v"})").AsRandomStringParamValueDto();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->length);
  EXPECT_EQ(s->type, "STRING");
}

TEST(ParamValueDtoTest, FromSetsTheUnionTypeOnly) {
  DictionaryParamValueDto d;
  d.dictionary = std::vector<std::string>{"a", "b"};
  ParamValueDto p;
  // From stores the record's encoding as raw JSON and sets the union's own `type`; the empty type
  // in `d` does not matter for the written text.
  ASSERT_TRUE(p.FromDictionaryParamValueDto(d));
  EXPECT_EQ(p.type, "RANDOM_DICTIONARY");
  EXPECT_EQ(Write(p), R"({"dictionary":["a","b"],"type":"RANDOM_DICTIONARY"})");
  // Discriminator reads the raw JSON, not the typed member, so the two differ right after From.
  // Writing puts the typed value over the raw one, and reading that text back makes them agree.
  EXPECT_EQ(*p.Discriminator(), "") << "the raw JSON holds the record's own empty type";
  EXPECT_EQ(*Read<ParamValueDto>(Write(p)).Discriminator(), "RANDOM_DICTIONARY");
  // The alias members set their own value.
  ParamValueDto q;
  // The argument type alone cannot tell the alias, as a string record serves several
  // discriminators; the method chosen decides the type.
  ASSERT_TRUE(q.FromCurrentDateTimeParamValueDto(StringParamValueDto()));
  EXPECT_EQ(q.type, "CURRENT_DATE_TIME");
  ASSERT_TRUE(q.FromRandomUuidParamValueDto(ParamValueDto()));
  EXPECT_EQ(q.type, "RANDOM_UUID");
  EXPECT_EQ(Write(q), R"({"type":"RANDOM_UUID"})");
}

TEST(ParamMemberRecordTest, FromLeavesTypedMembers) {
  auto d = Read<DictionaryParamValueDto>(R"({"type":"RANDOM_DICTIONARY","dictionary":["a"]})");
  StringParamValueDto s;
  s.type = "STRING";
  s.value = "v";
  // The raw JSON now comes from `s`, while the typed members of `d` stay and win on writing:
  // "value" comes from the raw text, "dictionary" and "type" from `d`.
  ASSERT_TRUE(d.FromStringParamValueDto(s));
  EXPECT_EQ(Write(d), R"({"dictionary":["a"],"type":"RANDOM_DICTIONARY","value":"v"})");
  // An absent member does not remove the raw JSON's member of that key.
  auto kept = Read<DictionaryParamValueDto>(R"({"type":"RANDOM_DICTIONARY","dictionary":["x"]})");
  kept.dictionary.reset();
  EXPECT_EQ(Write(kept), R"({"dictionary":["x"],"type":"RANDOM_DICTIONARY"})");
  StringParamValueDto fresh;
  RandomLongParamValueDto l;
  l.from = 1;
  l.to = 2;
  l.type = "RANDOM_LONG";
  // `fresh` never got a type, and an empty type is still written, so it replaces the RANDOM_LONG
  // held in the raw JSON.
  ASSERT_TRUE(fresh.FromRandomLongParamValueDto(l));
  EXPECT_EQ(Write(fresh), R"({"from":1,"to":2,"type":""})");
  RandomNumericParamValueDto n;
  n.type = "RANDOM_NUMERIC";
  n.precision = 5;
  RandomStringParamValueDto rs;
  rs.length = 8;
  rs.type = "RANDOM_STRING";
  EXPECT_EQ(Write(rs), R"({"length":8,"type":"RANDOM_STRING"})");
  EXPECT_EQ(Write(RandomStringParamValueDto()), R"({"type":""})");
  ASSERT_TRUE(n.FromRandomStringParamValueDto(rs));
  EXPECT_EQ(Write(n), R"({"length":8,"precision":5,"type":"RANDOM_NUMERIC"})");
  auto e = Read<ExcelParamValueDto>(R"({"type":"EXCEL","subType":"NOT_A_KIND","value":"cell"})");
  EXPECT_EQ(e.sub_type, "NOT_A_KIND");
  EXPECT_EQ(Write(e), R"({"subType":"NOT_A_KIND","type":"EXCEL","value":"cell"})");
}

TEST(ParamMemberRecordTest, DecodingRulesOfMembers) {
  auto t = Read<RandomTimeParamValueDto>(
      R"({"type":"RANDOM_DATE","format":"yyyy","min":"2020-01-01","max":"2021-01-01"})");
  EXPECT_EQ(t.format, "yyyy");
  EXPECT_FALSE(t.from);
  EXPECT_EQ(Write(t),
            R"({"format":"yyyy","max":"2021-01-01","min":"2020-01-01","type":"RANDOM_DATE"})");
  // A null reads as an absent member, and an absent member leaves the raw one alone, so the null
  // is written back.
  auto n = Read<RandomNumericParamValueDto>(R"({"precision":null,"type":"RANDOM_NUMERIC"})");
  EXPECT_FALSE(n.precision);
  EXPECT_EQ(Write(n), R"({"precision":null,"type":"RANDOM_NUMERIC"})");
  // An integer member takes neither a fraction form, even with a zero fraction, nor a quoted
  // number. The failure stops the reading: `scale` stays 1 and `type` stays OLD although the text
  // holds 2 and X.
  for (const char* bad : {"5.0", "\"5\""}) {
    RandomNumericParamValueDto r;
    r.scale = 1;
    r.type = "OLD";
    auto s = r.UnmarshalJSON(std::string(R"({"precision":)") + bad + R"(,"scale":2,"type":"X"})");
    EXPECT_TRUE(ErrorText(s).starts_with("error reading 'precision': json: cannot unmarshal"))
        << ErrorText(s);
    EXPECT_EQ(r.scale, 1);
    EXPECT_EQ(r.type, "OLD");
  }
  RandomTimeParamValueDto bare;
  EXPECT_TRUE(ErrorText(bare.UnmarshalJSON(R"({"from":"2024-01-02"})"))
                  .starts_with("error reading 'from': parsing time \"2024-01-02\""));
  struct Case {
    const char* in;
    const char* out;
  };
  // Times are written in a normal form: trailing zeros of the fraction go (.500 becomes .5), a
  // zero offset becomes Z, and other offsets are kept.
  const Case times[] = {
      {"2024-01-02T03:04:05.500Z", "2024-01-02T03:04:05.5Z"},
      {"2024-01-02T03:04:05+03:00", "2024-01-02T03:04:05+03:00"},
      {"2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05Z"},
  };
  for (const auto& c : times) {
    auto r = Read<RandomTimeParamValueDto>(std::string(R"({"from":")") + c.in + "\"}");
    r.type = "RANDOM_DATE_TIME";
    EXPECT_EQ(Write(r), std::string(R"({"from":")") + c.out + R"(","type":"RANDOM_DATE_TIME"})");
  }
  Time far;
  // An offset of 25 hours, 90000 seconds, can be stored in the member but not written, so the
  // error appears at encoding.
  far.offset_seconds = 25 * 3600;
  RandomTimeParamValueDto unwritable;
  unwritable.from = far;
  EXPECT_TRUE(Write(unwritable).starts_with("error: error marshaling 'from': json: error calling"));
  ParamValueDto p;
  // The union's type is set even though encoding the record fails, while the raw JSON stays empty.
  // A caller must go by the returned status, not by `type`.
  EXPECT_FALSE(p.FromRandomTimeParamValueDto(unwritable));
  EXPECT_EQ(p.raw_json(), "");
  EXPECT_EQ(p.type, "RANDOM_TIME");
  auto rest = Read<RestParamValueDto>(R"({"type":"REST","requestId":4,"jsonPath":"$.a"})");
  EXPECT_EQ(rest.request_id, 4);
  EXPECT_EQ(rest.json_path, "$.a");
  EXPECT_FALSE(rest.collection_id);
}

TEST(ParamTest, PlainRecordsCarryTheUnion) {
  auto p = Decode<Param>(R"({"KEY":"k","value":{"type":"STRING","value":"<v>","extra":[1]}})");
  EXPECT_EQ(p.key, "k");
  ASSERT_TRUE(p.value);
  EXPECT_EQ(p.value->type, "STRING");
  EXPECT_EQ(Encode(p),
            R"({"key":"k","value":{"extra":[1],"type":"STRING","value":"\u003cv\u003e"}})");
  Param bad;
  EXPECT_EQ(ErrorText(json::Decode(R"({"value":"text"})", bad)),
            "json: cannot unmarshal string into Go value of type map[string]json.RawMessage");
  // A null leaves the optional union empty instead of holding a union with an empty type.
  EXPECT_FALSE(Decode<Param>(R"({"value":null})").value);
  UserParameterDto u;
  EXPECT_EQ(Encode(u), R"({"key":""})");
}

}  // namespace
}  // namespace vorn::models
