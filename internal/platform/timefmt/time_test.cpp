#include "internal/platform/timefmt/time.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>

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

// Every instant of the years 0000 to 9999 reads and writes back exactly, to the nanosecond; the
// edges of what nanoseconds since 1970 in 64 bits would hold (1677 and 2262) are nothing special.
struct FarInstant {
  const char* rfc3339;
  const char* stored;
  int64_t unix_seconds;
  int32_t nanos;
};
constexpr FarInstant kFarInstants[] = {
    {"0000-01-01T00:00:00Z", "0000-01-01 00:00:00 +0000 UTC", -62167219200, 0},
    {"0001-01-01T00:00:00Z", "0001-01-01 00:00:00 +0000 UTC", -62135596800, 0},
    {"1500-01-01T00:00:00Z", "1500-01-01 00:00:00 +0000 UTC", -14831769600, 0},
    {"1677-09-21T00:12:43.145224191Z", "1677-09-21 00:12:43.145224191 +0000 UTC", -9223372037,
     145224191},
    {"1678-01-01T00:00:00Z", "1678-01-01 00:00:00 +0000 UTC", -9214560000, 0},
    {"2262-04-11T23:47:16.854775808Z", "2262-04-11 23:47:16.854775808 +0000 UTC", 9223372036,
     854775808},
    {"2262-04-12T00:00:00Z", "2262-04-12 00:00:00 +0000 UTC", 9223372800, 0},
    {"3000-01-01T00:00:00Z", "3000-01-01 00:00:00 +0000 UTC", 32503680000, 0},
    {"9999-12-31T23:59:59.999999999Z", "9999-12-31 23:59:59.999999999 +0000 UTC", 253402300799,
     999999999},
};

TEST(FarInstants, ReadAndWriteBackExactly) {
  std::optional<Instant> previous;
  for (const auto& c : kFarInstants) {
    SCOPED_TRACE(c.rfc3339);
    auto rfc = ParseRFC3339(c.rfc3339);
    ASSERT_TRUE(rfc) << rfc.error().Text();
    EXPECT_EQ(rfc->UnixSeconds(), c.unix_seconds);
    EXPECT_EQ(rfc->instant.nanos, c.nanos);
    EXPECT_EQ(FormatRFC3339(*rfc), c.rfc3339);
    EXPECT_EQ(FormatStoredTime(*rfc), c.stored);
    auto stored = ParseStoredTime(c.stored);
    ASSERT_TRUE(stored) << stored.error().Text();
    EXPECT_EQ(*stored, *rfc);
    EXPECT_EQ(FormatStoredTime(*stored), c.stored);
    // The other stored forms and an offset that moves the date across the year.
    std::string text(c.rfc3339);
    auto bare = ParseStoredTime(text.substr(0, 19));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->UnixSeconds(), c.unix_seconds);
    auto east = ParseRFC3339(text.substr(0, text.size() - 1) + "+14:00");
    ASSERT_TRUE(east);
    EXPECT_EQ(east->UnixSeconds(), c.unix_seconds - 14 * 3600);
    EXPECT_EQ(FormatRFC3339(*east), text.substr(0, text.size() - 1) + "+14:00");
    if (previous) {
      EXPECT_LT(*previous, rfc->instant);
    }
    previous = rfc->instant;
  }
  for (const char* text : {"10000-01-01T00:00:00Z", "-0001-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(text)) << text;
  }
}

TEST(FarInstants, TheZeroTimeIsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatStoredTime(zero), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_FALSE(zero.UnixNanos());
  auto read = ParseStoredTime("0001-01-01 00:00:00 +0000 UTC");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->IsZero());
  EXPECT_FALSE(Time::FromUnixNanos(0).IsZero());
  EXPECT_EQ(Time::FromUnixNanos(-1).UnixNanos(), -1);
}

TEST(FarInstants, ArithmeticIsCheckedNotWrapped) {
  auto near_end = ParseRFC3339("2262-04-11T23:47:16.854775807Z");
  ASSERT_TRUE(near_end);
  EXPECT_EQ(near_end->UnixNanos(), INT64_MAX);
  auto later = near_end->Add(std::chrono::nanoseconds(1));
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->UnixNanos());
  EXPECT_EQ(FormatRFC3339(*later), "2262-04-11T23:47:16.854775808Z");
  auto back = later->Add(-std::chrono::hours(24 * 36500));
  ASSERT_TRUE(back);
  EXPECT_EQ(FormatRFC3339(*back), "2162-05-05T23:47:16.854775808Z");

  Time last = Time::FromUnixSeconds(INT64_MAX, 999'999'999);
  auto past = last.Add(std::chrono::nanoseconds(1));
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().Text().find("instant out of range"), std::string::npos);
  EXPECT_FALSE(Time::FromUnixSeconds(INT64_MIN).Add(-std::chrono::seconds(1)));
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
