#include "internal/platform/timefmt/time.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace vorn {
namespace {

// 2026-04-20 11:03:07 UTC.
constexpr int64_t kBaseSeconds = 1776682987;
constexpr int64_t kNs = 1'000'000'000;

Time At(int64_t unix_nanos, int32_t offset, std::string zone) {
  Time t = Time::FromUnixNanos(unix_nanos);
  t.offset_seconds = offset;
  t.zone = std::move(zone);
  return t;
}

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST(StoredTime, WritesDateTimeFractionOffsetAndZone) {
  struct Case {
    Time t;
    std::string want;
  };
  const Case cases[] = {
      {At(kBaseSeconds * kNs + 123'400'000, 3 * 3600, "MSK"), "2026-04-20 14:03:07.1234 +0300 MSK"},
      {Time::FromUnixNanos(kBaseSeconds * kNs), "2026-04-20 11:03:07 +0000 UTC"},
      {Time::FromUnixNanos(kBaseSeconds * kNs + 1), "2026-04-20 11:03:07.000000001 +0000 UTC"},
      // West of UTC, crossing back into the previous day.
      {At(1776643200 * kNs, -(2 * 3600 + 1800), "NDT"), "2026-04-19 21:30:00 -0230 NDT"},
      // A zone without abbreviation shows its offset in the abbreviation's place.
      {At(kBaseSeconds * kNs, 4 * 3600, ""), "2026-04-20 15:03:07 +0400 +0400"},
      {Time::FromUnixNanos(-1), "1969-12-31 23:59:59.999999999 +0000 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStoredTime(c.t), c.want);
}

TEST(StoredTime, ReadsEveryAcceptedForm) {
  struct Case {
    std::string text;
    int64_t unix_nanos;
    int32_t offset;
    std::string written_back;  // FormatStoredTime of the result, when checked
  };
  const int64_t base = kBaseSeconds * kNs;
  const Case cases[] = {
      {"2026-04-20 14:03:07.1234 +0300 MSK", base + 123'400'000, 10800,
       "2026-04-20 14:03:07.1234 +0300 MSK"},
      {"2026-04-20 14:03:07.5 +0300 MSK m=+12.000000001", base + 500'000'000, 10800,
       "2026-04-20 14:03:07.5 +0300 MSK"},
      {"  2026-04-20 11:03:07 +0000 UTC  ", base, 0, "2026-04-20 11:03:07 +0000 UTC"},
      {"2026-04-20 11:03:07", base, 0, "2026-04-20 11:03:07 +0000 UTC"},  // CURRENT_TIMESTAMP
      {"2026-04-20T14:03:07+03:00", base, 10800, ""},
      {"2026-04-20 08:03:07.25-03:00", base + 250'000'000, -10800, ""},
      {"2026-04-20T11:03:07Z", base, 0, ""},
      {"2026-04-20T11:03:07.123456789Z", base + 123'456'789, 0, ""},
      {"2026-04-20T11:03:07", base, 0, ""},
      {"2026-04-20 11:03", base - 7 * kNs, 0, ""},
      {"2026-04-20T11:03", base - 7 * kNs, 0, ""},
      {"2026-04-20", (kBaseSeconds - 11 * 3600 - 3 * 60 - 7) * kNs, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseStoredTime(c.text);
    ASSERT_TRUE(t) << t.error().Text();
    EXPECT_EQ(t->UnixNanos(), c.unix_nanos);
    EXPECT_EQ(t->offset_seconds, c.offset);
    if (!c.written_back.empty()) {
      EXPECT_EQ(FormatStoredTime(*t), c.written_back);
    }
  }
}

TEST(StoredTime, RefusesOtherTexts) {
  for (const char* text : {"", "yesterday", "2026-02-30 10:00:00", "2026-04-20 24:00:00",
                           "2026-04-20 14:03:07 +0300", "2026-04-20 14:03:07 +0300 MSK extra",
                           "20260420", "2026-04-20T14:03:07+0300", "1776682987"}) {
    SCOPED_TRACE(text);
    auto t = ParseStoredTime(text);
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().Text().find("parsing time"), std::string::npos);
  }
}

// Instants are nanoseconds since 1970 in 64 bits: texts outside 1677-09-21 .. 2262-04-11 UTC are
// refused instead of wrapping around to another instant.
TEST(StoredTime, RefusesInstantsOutsideTheHeldRange) {
  for (const char* text : {"0000-01-01 00:00:00 +0100 A", "0001-01-01 00:00:00 +0000 UTC",
                           "1677-09-21 00:12:43 +0000 UTC", "2262-04-11 23:47:17 +0000 UTC",
                           "9999-12-31 23:59:59.999999999 -2400 X", "0001-01-01T00:00:00+00:00",
                           "0001-01-01 00:00", "9999-12-31"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseStoredTime(text));
  }
  for (const char* text : {"0001-01-01T00:00:00Z", "2262-04-12T00:00:00Z", "1000-01-01T00:00:00+01:00"}) {
    EXPECT_FALSE(ParseRFC3339(text)) << text;
  }
  // The last whole second on either side still reads.
  auto last = ParseStoredTime("2262-04-11 23:47:16.854775807 +0000 UTC");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->UnixNanos(), INT64_MAX);
  auto first = ParseRFC3339("1677-09-21T00:12:44Z");
  ASSERT_TRUE(first);
  EXPECT_EQ(FormatRFC3339(*first), "1677-09-21T00:12:44Z");
}

TEST_F(LocalZone, NowCarriesTheLocalZoneAndWritesBackAsStored) {
  Use("Europe/Moscow");
  Time now = Time::Now();
  EXPECT_EQ(now.offset_seconds, 10800);
  EXPECT_EQ(now.zone, "MSK");
  std::string text = FormatStoredTime(now);
  auto back = ParseStoredTime(text + " m=+0.001234567");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, now);
  EXPECT_EQ(FormatStoredTime(*back), text);

  Use("America/St_Johns");
  Time winter = Time::FromUnixNanos(1767225600 * kNs).Local();  // 2026-01-01 00:00 UTC
  EXPECT_EQ(FormatStoredTime(winter), "2025-12-31 20:30:00 -0330 NST");
}

TEST_F(LocalZone, NumericOffsetTakesTheLocalNameWhenItMatches) {
  Use("Europe/Moscow");
  auto t = ParseStoredTime("2026-04-20T14:03:07+03:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatStoredTime(*t), "2026-04-20 14:03:07 +0300 MSK");
  auto other = ParseStoredTime("2026-04-20T14:03:07+05:00");
  ASSERT_TRUE(other);
  EXPECT_EQ(FormatStoredTime(*other), "2026-04-20 14:03:07 +0500 +0500");
}

TEST(RFC3339, WritesAndReads) {
  Time utc = Time::FromUnixNanos(kBaseSeconds * kNs + 120'000'000);
  EXPECT_EQ(FormatRFC3339(utc), "2026-04-20T11:03:07.12Z");
  EXPECT_EQ(FormatRFC3339(utc, false), "2026-04-20T11:03:07Z");
  Time msk = At(kBaseSeconds * kNs, 10800, "MSK");
  EXPECT_EQ(FormatRFC3339(msk), "2026-04-20T14:03:07+03:00");
  EXPECT_EQ(FormatRFC3339(At(kBaseSeconds * kNs, -34200, "")), "2026-04-20T01:33:07-09:30");

  auto parsed = ParseRFC3339("2026-04-20T14:03:07.000000001+03:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->UnixNanos(), kBaseSeconds * kNs + 1);
  EXPECT_EQ(parsed->offset_seconds, 10800);
  EXPECT_EQ(FormatRFC3339(*parsed), "2026-04-20T14:03:07.000000001+03:00");
  auto z = ParseRFC3339("2026-04-20T11:03:07Z");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->UnixNanos(), kBaseSeconds * kNs);
  for (const char* bad : {"2026-04-20 11:03:07Z", "2026-04-20T11:03:07", "2026-13-01T00:00:00Z",
                          "2026-04-20T11:03:07+0300"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace vorn
