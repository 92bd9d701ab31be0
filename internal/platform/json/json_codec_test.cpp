#include "internal/platform/json/json_codec.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_time.hpp"

namespace vorn::json {
namespace {

TEST(JsonCodecTest, Int64AcceptsOnlyPlainIntegersInRange) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"-0", true, 0},
      {"9223372036854775808", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"\"5\"", false, 0},
  };
  for (const auto& c : cases) {
    int64_t n = 0;
    ReadIssue issue;
    Status s = Decode(c.text, n, "int64", &issue);
    EXPECT_EQ(static_cast<bool>(s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
  int64_t n = 7;
  ReadIssue issue;
  Status s = Decode("1.5", n, "int64", &issue);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "json: cannot unmarshal number 1.5 into Go value of type int64");
  EXPECT_EQ(issue.kind, ReadIssue::Kind::kType);
  EXPECT_EQ(issue.got, "number 1.5");
  EXPECT_EQ(n, 7);
}

TEST(JsonCodecTest, MismatchReportsTypeKindOffsetAndGoesOn) {
  std::vector<int64_t> v;
  ReadIssue issue;
  Status s = Decode(R"([1, "x", 3, true])", v, "[]int64", &issue);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "json: cannot unmarshal string into Go value of type int64");
  EXPECT_EQ(issue.kind, ReadIssue::Kind::kType);
  EXPECT_EQ(issue.expected, "int64");
  EXPECT_EQ(issue.got, "string");
  EXPECT_EQ(issue.offset, 7);
  // Decoding went on past the first mismatch: the later element was read.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[2], 3);

  std::map<std::string, std::string> m;
  s = Decode(R"({"a":"x","b":[1]})", m, "map[string]string", &issue);
  ASSERT_FALSE(s);
  EXPECT_EQ(issue.got, "array");
  EXPECT_EQ(issue.expected, "string");
  EXPECT_EQ(issue.offset, 14);
}

TEST(JsonCodecTest, NullLeavesValuesAndClearsOptionals) {
  std::optional<std::string> opt = "x";
  std::string req = "keep";
  ASSERT_TRUE(Decode("null", opt, "string"));
  ASSERT_TRUE(Decode("null", req, "string"));
  EXPECT_FALSE(opt.has_value());
  EXPECT_EQ(req, "keep");
  std::map<std::string, std::string> m;
  ASSERT_TRUE(Decode(R"({"b":"2","a":null,"b":"3"})", m, "map[string]string"));
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", ""}, {"b", "3"}}));
  EXPECT_EQ(*Encode(m), R"({"a":"","b":"3"})");
}

TEST(JsonCodecTest, Float32ReadsAnyNumberInRange) {
  float f = 0;
  ASSERT_TRUE(Decode("1e3", f, "float32"));
  EXPECT_EQ(f, 1000.0f);
  EXPECT_EQ(*Encode(f), "1000");
  ReadIssue issue;
  EXPECT_FALSE(Decode("1e39", f, "float32", &issue));
  EXPECT_EQ(issue.got, "number 1e39");
}

TEST(JsonCodecTest, DateTimes) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"\"2024-05-06T07:08:09Z\"", "\"2024-05-06T07:08:09Z\""},
      {"\"2024-05-06T07:08:09.500Z\"", "\"2024-05-06T07:08:09.5Z\""},
      {"\"2024-05-06T07:08:09.123456789+03:00\"", "\"2024-05-06T07:08:09.123456789+03:00\""},
      {"\"2024-05-06T07:08:09-05:30\"", "\"2024-05-06T07:08:09-05:30\""},
      {"\"2024-05-06T07:08:09+00:00\"", "\"2024-05-06T07:08:09Z\""},
      {"\"1969-12-31T23:59:59.999Z\"", "\"1969-12-31T23:59:59.999Z\""},
      {"\"2024-05-06\"", nullptr},
      {"\"2024-05-06 07:08:09Z\"", nullptr},
      {"\"2024-02-30T07:08:09Z\"", nullptr},
      {"\"2024-05-06T07:08:09\"", nullptr},
      {"\"2024-05-06T07:08:09+24:00\"", nullptr},
      // Any year from 0000 to 9999, the zero time included.
      {"\"0000-01-01T00:00:00Z\"", "\"0000-01-01T00:00:00Z\""},
      {"\"0001-01-01T00:00:00Z\"", "\"0001-01-01T00:00:00Z\""},
      {"\"1500-01-01T00:00:00+01:00\"", "\"1500-01-01T00:00:00+01:00\""},
      {"\"1677-09-21T00:12:43.145224191Z\"", "\"1677-09-21T00:12:43.145224191Z\""},
      {"\"2262-04-11T23:47:16.854775808Z\"", "\"2262-04-11T23:47:16.854775808Z\""},
      {"\"3000-01-01T00:00:00Z\"", "\"3000-01-01T00:00:00Z\""},
      {"\"9999-12-31T23:59:59.999999999Z\"", "\"9999-12-31T23:59:59.999999999Z\""},
      {"\"10000-01-01T00:00:00Z\"", nullptr},
      {"20240506", nullptr},
  };
  for (const auto& c : cases) {
    Time t;
    Status s = Decode(c.in, t, "time.Time");
    if (c.out == nullptr) {
      EXPECT_FALSE(s) << c.in;
      continue;
    }
    ASSERT_TRUE(s) << c.in << ": " << s.error().Text();
    EXPECT_EQ(*Encode(t), c.out);
  }
  EXPECT_EQ(*Encode(Time{}), "\"0001-01-01T00:00:00Z\"");
  // Years beyond 9999, or before 0 once the offset is applied, have no RFC 3339 form.
  for (const char* text : {"9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z"}) {
    Time edge;
    ASSERT_TRUE(Decode(std::string("\"") + text + "\"", edge, "time.Time"));
    edge.offset_seconds = text[0] == '9' ? 3600 : -3600;
    auto out = Encode(edge);
    ASSERT_FALSE(out) << text;
    EXPECT_EQ(out.error().Text(),
              "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside "
              "of range [0,9999]");
  }
  Time bad;
  bad.offset_seconds = 24 * 3600;
  auto enc = Encode(bad);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().Text(),
            "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: timezone hour "
            "outside of range [0,23]");
}

TEST(JsonCodecTest, Base64WithPadding) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  EXPECT_EQ(EncodeBase64("\xff\xfe"), "//4=");
  for (const char* ok : {"", "Zg==", "Zm8=", "Zm9v", "Zm9v\r\nYmFy", "//4="}) {
    auto d = DecodeBase64(ok);
    ASSERT_TRUE(d) << ok;
    EXPECT_EQ(EncodeBase64(*d), std::string(ok) == "Zm9v\r\nYmFy" ? "Zm9vYmFy" : ok);
  }
  for (const char* bad : {"Zg", "Zm8", "Z===", "Zg=a", "Zm9v!", "Zg==Zg==", "-_8="}) {
    EXPECT_FALSE(DecodeBase64(bad)) << bad;
  }
  EXPECT_EQ(DecodeBase64("Zm9v!AAA").error().Text(), "illegal base64 data at input byte 4");
  Bytes b;
  ReadIssue issue;
  Status s = Decode("\"Zg\"", b, "[]uint8", &issue);
  ASSERT_FALSE(s);
  EXPECT_EQ(issue.kind, ReadIssue::Kind::kOther);
}

TEST(JsonCodecTest, MatchNamePrefersExactThenIgnoresCase) {
  const std::string_view names[] = {"url", "Url", "id"};
  EXPECT_EQ(MatchName("Url", names, 3), 1);
  EXPECT_EQ(MatchName("URL", names, 3), 0);
  EXPECT_EQ(MatchName("ID", names, 3), 2);
  EXPECT_EQ(MatchName("idx", names, 3), -1);
}

TEST(JsonCodecTest, AnyValueIsWrittenWithSortedKeys) {
  Value v;
  ASSERT_TRUE(Decode(R"({"b":1.50,"a":{"d":[2],"c":null}})", v, "interface {}"));
  EXPECT_EQ(*Encode(v), R"({"a":{"c":null,"d":[2]},"b":1.50})");
}

}  // namespace
}  // namespace vorn::json
