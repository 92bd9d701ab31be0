#include "internal/core/brokers/nats/service/convert.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"

namespace vorn::nats {
namespace {

using std::chrono::nanoseconds;

TEST(NatsDurationTest, ReadsBareNanosecondsAndUnits) {
  struct Case {
    const char* text;
    int64_t ns;
  };
  const Case cases[] = {
      {"3600", 3600},        {"-5", -5},
      {"1h", 3600000000000}, {"1h30m", 5400000000000},
      {"500ms", 500000000},  {"1.5h", 5400000000000},
      {"2us", 2000},         {"2\xC2\xB5s", 2000},
      {"2\xCE\xBCs", 2000},  {"42ns", 42},
  };
  for (const Case& c : cases) {
    auto d = ParseFlexibleDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Text();
    EXPECT_EQ(d->count(), c.ns) << c.text;
  }
  for (const char* bad : {"1x", "", "h", "1h-"}) EXPECT_FALSE(ParseFlexibleDuration(bad)) << bad;
  auto failed = DurationMember("maxAge", std::string("1x"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(kErrBadInput));
  EXPECT_EQ(failed.error().Text().rfind("maxAge: \"1x\" is not a duration: ", 0), 0u)
      << failed.error().Text();
  EXPECT_EQ(DurationMember("maxAge", std::string("PT1H30M")).value_or(0), 5400000000000);
}

TEST(NatsDurationTest, WritesHoursMinutesSecondsAndSmallUnits) {
  struct Case {
    int64_t ns;
    const char* text;
  };
  const Case cases[] = {
      {3600000000000, "1h0m0s"}, {90000000000, "1m30s"}, {1500000000, "1.5s"},
      {100000000, "100ms"},      {1500, "1.5\xC2\xB5s"}, {42, "42ns"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFlexibleDuration(nanoseconds(c.ns)), c.text);
}

TEST(NatsPagingTest, PagesCountFromOneWithDefaults) {
  struct Case {
    size_t total;
    std::optional<int64_t> page, size;
    int64_t start, end, count;
  };
  const Case cases[] = {
      {25, 3, 10, 20, 25, 3},
      {25, 4, 10, 25, 25, 3},
      {0, 1, 10, 0, 0, 0},
      {25, 0, 0, 0, 10, 3},
      {25, -1, -1, 0, 10, 3},
      {25, {}, {}, 0, 10, 3},
      {5, INT64_MAX, INT64_MAX, 5, 5, 1},
  };
  for (const Case& c : cases) {
    Page p = PageOf(c.total, c.page, c.size);
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.end, c.end);
    EXPECT_EQ(p.count, c.count);
  }
}

TEST(NatsSubjectTest, StreamSubjectWildcards) {
  struct Case {
    const char* stream;
    const char* subject;
    bool match;
  };
  const Case cases[] = {
      {"a.*", "a.b", true}, {"a.*", "a", false},     {"a.*", "a.b.c", false},
      {"a.>", "a.b", true}, {"a.>", "a.b.c", true},  {"a.>", "a", false},
      {">", "x.y.z", true}, {"a.b", "a.b.c", false}, {"a.b", "a.b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubjectMatchesStreamSubject(c.stream, c.subject), c.match)
        << c.stream << " " << c.subject;
  }
}

TEST(NatsSearchTest, WordsMatchPayloadAndHeadersButTheMessageId) {
  models::NatsMessageDto m;
  m.payload = "only beta here";
  m.headers = std::map<std::string, std::string>{{"Nats-Msg-Id", "secretword"}, {"k", "hval"}};
  EXPECT_TRUE(MatchSearch(m, "alpha beta"));
  EXPECT_FALSE(MatchSearch(m, "Beta"));
  EXPECT_FALSE(MatchSearch(m, "secretword"));
  EXPECT_TRUE(MatchSearch(m, "hval"));
  EXPECT_TRUE(MatchSearch(m, "k"));
  EXPECT_FALSE(MatchSearch(m, "   "));
}

TEST(NatsStreamConfigTest, RefusesWhatTheServerCannotHold) {
  models::NatsStreamConfigDto c;
  c.max_msg_size = int64_t{1} << 32;
  auto too_big = StreamConfigToJs("s", c);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().Text().rfind("maxMsgSize: ", 0), 0u);
  c.max_msg_size = 1 << 20;
  c.allow_rollup = true;
  c.deny_purge = true;
  auto rollup = StreamConfigToJs("s", c);
  ASSERT_FALSE(rollup);
  EXPECT_EQ(rollup.error().Text(), "allowRollup requires denyPurge=false");
}

TEST(NatsNameTest, NamesThatWouldChangeTheRequestSubjectAreRefused) {
  for (const char* bad : {"", "a.b", "a*", "a>", "a b"})
    EXPECT_FALSE(CheckName("stream name", bad));
  EXPECT_TRUE(CheckName("stream name", "orders-1_x"));
}

// Names, subjects and headers that would end or split a protocol line are refused as bad input
// (answered 400), naming what was wrong, with control characters written escaped.
TEST(NatsNameTest, ProtocolBreakingInputIsRefusedAsBadInput) {
  struct Case {
    std::string_view label;
    Status got;
    std::string_view text;  // empty: accepted
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"name with CR LF", CheckName("stream name", "S\r\nPUB x 0"),
       R"(invalid stream name: "S\r\nPUB x 0")"},
      {"name with NUL", CheckName("consumer name", "c\0d"sv), R"(invalid consumer name: "c\x00d")"},
      {"name with a control", CheckName("stream name", "a\x01"), R"(invalid stream name: "a\x01")"},
      {"name in UTF-8", CheckName("stream name", "z\xC3\xBCrich"), ""},
      {"publish subject", CheckSubject("subject name", "orders.new", false), ""},
      {"publish subject in UTF-8", CheckSubject("subject name", "a.\xC3\xBC", false), ""},
      {"publish subject with CR LF",
       CheckSubject("subject name", "a.b\r\nPUB $JS.API.STREAM.DELETE.V 0", false),
       R"(invalid subject name: "a.b\r\nPUB $JS.API.STREAM.DELETE.V 0")"},
      {"publish subject with a space", CheckSubject("subject name", "s.a b", false),
       R"(invalid subject name: "s.a b")"},
      {"publish subject with a tab", CheckSubject("subject name", "s.a\tb", false),
       R"(invalid subject name: "s.a\tb")"},
      {"publish subject with *", CheckSubject("subject name", "s.*", false),
       R"(invalid subject name: "s.*")"},
      {"publish subject with >", CheckSubject("subject name", "s.>", false),
       R"(invalid subject name: "s.>")"},
      {"subject with an empty token", CheckSubject("subject name", "s..a", false),
       R"(invalid subject name: "s..a")"},
      {"subject ending in a dot", CheckSubject("stream subject", "s.", true),
       R"(invalid stream subject: "s.")"},
      {"empty subject", CheckSubject("subject name", "", false), R"(invalid subject name: "")"},
      {"filter with wildcards", CheckSubject("filter subject", "s.*.x.>", true), ""},
      {"filter with > inside", CheckSubject("filter subject", "s.>.x", true),
       R"(invalid filter subject: "s.>.x")"},
      {"filter with a space", CheckSubject("filter subject", "s.> x", true),
       R"(invalid filter subject: "s.> x")"},
      {"header", CheckHeader("X-Trace_id.1", "a: b, \"c\" \xC3\xBC"), ""},
      {"header name with a colon", CheckHeader("a:b", "v"), R"(invalid header name: "a:b")"},
      {"header name with a space", CheckHeader("a b", "v"), R"(invalid header name: "a b")"},
      {"header name with CR LF", CheckHeader("a\r\nb", "v"), R"(invalid header name: "a\r\nb")"},
      {"empty header name", CheckHeader("", "v"), R"(invalid header name: "")"},
      {"header value with CR LF", CheckHeader("h", "v\r\nPUB x 0"),
       R"(invalid value of header h: "v\r\nPUB x 0")"},
      {"header value with LF", CheckHeader("h", "v\nx"), R"(invalid value of header h: "v\nx")"},
      {"header value with NUL", CheckHeader("h", "v\0x"sv),
       R"(invalid value of header h: "v\x00x")"},
  };
  for (const Case& c : cases) {
    if (c.text.empty()) {
      EXPECT_TRUE(c.got) << c.label << ": " << c.got.error().Text();
      continue;
    }
    ASSERT_FALSE(c.got) << c.label;
    EXPECT_EQ(c.got.error().Text(), c.text) << c.label;
    EXPECT_TRUE(c.got.error().Is(kErrBadInput)) << c.label;
  }
}

}  // namespace
}  // namespace vorn::nats
