/*
 * Checks the value generators, the date patterns and the texts made from regular expressions. The
 * fixture supplies a seeded source, a clock stopped in March 2024 and a fixed +03:00 zone, so
 * expected dates depend on neither the machine's clock nor its zone. Random results are checked by
 * their properties over many draws: bounds, shape and the set of values seen. UUIDs do not use the
 * fixture's source, so only their shape and their difference from each other are tested.
 */
#include "internal/core/service/params/generators.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>
#include <string>

#include "internal/core/service/params/date_format.hpp"
#include "internal/core/service/params/regexp_generator.hpp"

namespace vorn::core::params {
namespace {

// Enough to see every value of a small set: with three equally likely values, the chance that one
// is missing after 300 draws is below 10^-50.
constexpr int kSamples = 300;

// 2024-03-05T14:07:09.123456789+03:00.
Time FixedNow() {
  // The count is 11:07:09 UTC; the offset set below moves the civil fields to 14:07:09 and leaves
  // the instant alone.
  Time t = Time::FromUnixNanos(1709636829'123456789LL);
  t.offset_seconds = 3 * 3600;
  t.zone = "MSK";
  return t;
}

class GeneratorsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts from the same seed. An extra
  // draw shifts the later ones of its own test only.
  GeneratorsTest() : rng_(42) {
    env_.rng = &rng_;
    env_.now = [] { return FixedNow(); };
    // Stands in for the machine's zone: same instant, with a constant offset and no daylight
    // saving.
    env_.local_zone = [](const Time& t) {
      Time out = t;
      out.offset_seconds = 3 * 3600;
      out.zone = "MSK";
      return out;
    };
  }

  std::string Gen(ParamValueRaw v) {
    auto r = GenerateValue(v, env_);
    // Not fatal, so the placeholder returned below also makes the caller's comparison fail, and a
    // failed result is never dereferenced.
    EXPECT_TRUE(r) << (r ? "" : r.error().Text());
    return r ? *r : "<error>";
  }

  random::SeededSource rng_;
  GeneratorEnv env_;
};

bool AllFromAlphabet(const std::string& s) {
  // True for an empty text as well, so callers check the length separately.
  return s.find_first_not_of(kRandomStringAlphabet) == std::string::npos;
}

TEST_F(GeneratorsTest, RandomStringLengthAndAlphabet) {
  // 0 and -5 stand for "no length given" and must yield the default of ten.
  for (int64_t length : {0, -5, 1, 3, 64}) {
    std::string s = RandomString(length, rng_);
    EXPECT_EQ(s.size(), length >= 1 ? static_cast<size_t>(length) : 10u) << length;
    EXPECT_TRUE(AllFromAlphabet(s)) << s;
  }
  std::set<char> seen;
  for (int i = 0; i < kSamples; ++i) seen.insert(RandomString(1, rng_)[0]);
  // After 300 draws about one character in two runs is still unseen on average, so up to six may
  // be missing.
  EXPECT_GT(seen.size(), 55u);  // all 62 are reachable

  ParamValueRaw huge;
  huge.type = "RANDOM_STRING";
  // Goes through GenerateValue because the limit is enforced there and not in RandomString.
  huge.length = kMaxGeneratedLength + 1;
  EXPECT_FALSE(GenerateValue(huge, env_));
}

TEST_F(GeneratorsTest, ResolveRange) {
  // Equal bounds 5 and 5 widen to 105. The twenty nines pass the int64_t range and read as 0. "to"
  // beats "max", so 20 wins over 90. In the last row adding 100 would overflow, so the upper bound
  // stops at INT64_MAX.
  struct Case {
    const char *from, *to, *min, *max;
    int64_t lower, upper;
  } cases[] = {
      {"5", "5", "", "", 5, 105},
      {"", "", "7abc", "", 7, 107},
      {"1.5", "", "3", "", 0, 100},  // an unreadable "from" does not fall back to "min"
      {"1e3", "", "", "", 0, 100},
      {"99999999999999999999", "", "", "", 0, 100},
      {"-10", "10", "", "", -10, 10},
      {"", "", "  -3x", " +40", -3, 40},
      {"", "", "x3", "", 0, 100},
      {"", "", "\n5", "", 0, 100},
      {"", "20", "", "90", 0, 20},
      {"9223372036854775800", "", "", "", 9223372036854775800, INT64_MAX},
  };
  for (const auto& c : cases) {
    ParamValueRaw v;
    v.from = c.from;
    v.to = c.to;
    v.min = c.min;
    v.max = c.max;
    LongRange r = ResolveRange(v);
    EXPECT_EQ(r.lower, c.lower) << c.from << "|" << c.min;
    EXPECT_EQ(r.upper, c.upper) << c.to << "|" << c.max;
  }
}

TEST_F(GeneratorsTest, RandomLongStaysInItsHalfOpenRange) {
  std::set<int64_t> seen;
  for (int i = 0; i < kSamples; ++i) {
    int64_t v = std::stoll(RandomLong({5, 8}, rng_));
    EXPECT_GE(v, 5);
    EXPECT_LT(v, 8);
    seen.insert(v);
  }
  // Seeing exactly 5, 6 and 7 shows that the lower bound is included and the upper is not.
  EXPECT_EQ(seen.size(), 3u);
  // The widest span does not overflow.
  for (int i = 0; i < 20; ++i) {
    // stoll throws if the text is no number or lies outside the 64-bit range.
    EXPECT_NO_THROW(std::stoll(RandomLong({INT64_MIN, INT64_MAX}, rng_)));
  }
  // An empty range gives its lower bound instead of drawing from zero values.
  EXPECT_EQ(RandomLong({INT64_MAX, INT64_MAX}, rng_), "9223372036854775807");
  EXPECT_EQ(RandomLong({-7, -6}, rng_), "-7");
}

TEST_F(GeneratorsTest, RandomNumericShapes) {
  // {0, 0} takes the default ten digits but keeps scale 0, so there is no point. {0, -1} takes
  // both defaults, 10 - 2 = 8 integer digits. {25, 3} needs 22 integer digits, more than a 64-bit
  // number holds.
  struct Case {
    int64_t precision, scale;
    const char* shape;
  } cases[] = {
      {0, 0, "(0|[1-9][0-9]{0,9})"},
      {5, 2, "(0|[1-9][0-9]{0,2})\\.[0-9]{2}"},
      {0, -1, "(0|[1-9][0-9]{0,7})\\.[0-9]{2}"},
      {2, 5, "[0-9]\\.[0-9]{5}"},
      {25, 3, "(0|[1-9][0-9]{0,21})\\.[0-9]{3}"},
  };
  for (const auto& c : cases) {
    std::regex shape(c.shape);
    for (int i = 0; i < 50; ++i) {
      auto v = RandomNumeric(c.precision, c.scale, rng_);
      ASSERT_TRUE(v);
      EXPECT_TRUE(std::regex_match(*v, shape)) << c.precision << "," << c.scale << " -> " << *v;
    }
  }
  EXPECT_FALSE(RandomNumeric(kMaxGeneratedLength + 10, 0, rng_));
  // The refusal names the real digit count, also where it passes the signed 64-bit range.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // {5, kMax} leaves one integer digit, and 1 + (2^63 - 1) is 2^63, which only an unsigned sum can
  // show.
  struct Refused {
    int64_t precision, scale;
    const char* digits;
  } refused[] = {
      {kMax, 0, "9223372036854775807"},
      {5, kMax, "9223372036854775808"},
      {kMax, kMax - 1, "9223372036854775807"},
      {kMaxGeneratedLength + 10, 0, "1048586"},
  };
  for (const auto& c : refused) {
    auto v = RandomNumeric(c.precision, c.scale, rng_);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Text(), fmt::format("random numeric of {} digits exceeds the limit of {}",
                                            c.digits, kMaxGeneratedLength));
  }
}

TEST_F(GeneratorsTest, RandomDateWithinBoundsInTheLocalZone) {
  // min = max: one day from midnight UTC; at +03:00 the last three hours fall on the next date.
  std::set<std::string> seen;
  for (int i = 0; i < kSamples; ++i) seen.insert(RandomDate("2024-02-10", "2024-02-10", "", env_));
  // The second date covers 3 of 24 hours, an eighth of the draws, so both turn up in 300.
  EXPECT_EQ(seen, (std::set<std::string>{"2024-02-10", "2024-02-11"}));

  // An unreadable bound keeps its default: a year before now.
  for (int i = 0; i < kSamples; ++i) {
    std::string d = RandomDate("10.02.2024", "2023-03-10", "", env_);
    // Texts of the form yyyy-MM-dd sort in date order, so comparing strings compares dates.
    EXPECT_GE(d, "2023-03-05");
    EXPECT_LE(d, "2023-03-10");
  }
  // Defaults: a year either side of now.
  for (int i = 0; i < kSamples; ++i) {
    std::string d = RandomDate("", "", "", env_);
    EXPECT_GE(d, "2023-03-05");
    EXPECT_LE(d, "2025-03-05");
  }
  EXPECT_THAT(RandomDate("2024-02-10", "2024-02-10", "dd/MM/yy", env_),
              ::testing::MatchesRegex("1[01]/02/24"));
  // "2024-02-30" is no date.
  for (int i = 0; i < 50; ++i)
    EXPECT_LE(RandomDate("2024-02-30", "2023-03-06", "", env_), "2023-03-06");
}

TEST_F(GeneratorsTest, RandomDateTimeReadsRfc3339Bounds) {
  // 10:00 UTC is 13:00 here. The half second of the lower bound is dropped, and the ten seconds
  // drawn from are 00 to 09.
  std::regex shape("2024-02-10T13:00:0[0-9]\\+03:00");
  for (int i = 0; i < 50; ++i) {
    std::string t = RandomDateTime("2024-02-10T10:00:00.5Z", "2024-02-10T10:00:10Z", "", env_);
    EXPECT_TRUE(std::regex_match(t, shape)) << t;
  }
  // A span of one second leaves only the lower bound; the fraction is zero because moments are
  // drawn in whole seconds.
  EXPECT_THAT(RandomDateTime("2024-02-10T10:00:00Z", "2024-02-10T10:00:01Z", "HH:mm:ss.SSS", env_),
              "13:00:00.000");
}

// Bounds of any year from 0000 to 9999 give dates between them, across 1677 and 2262 too.
TEST_F(GeneratorsTest, RandomDatesOfEveryYear) {
  struct Case {
    const char* min;
    const char* max;
    const char* last;  // the latest date at +03:00
  };
  for (const auto& c : std::vector<Case>{
           {"2200-01-01", "2300-12-31", "2301-01-01"},
           {"2262-04-01", "2262-04-30", "2262-05-01"},
           {"0000-01-01", "0001-01-01", "0001-01-02"},
           {"1500-01-01", "1700-01-01", "1700-01-02"},
           {"9999-01-01", "9999-12-30", "9999-12-31"},
       }) {
    std::set<std::string> seen;
    for (int i = 0; i < kSamples; ++i) {
      std::string d = RandomDate(c.min, c.max, "", env_);
      EXPECT_GE(d, c.min);
      EXPECT_LE(d, c.last);
      seen.insert(d);
    }
    // The narrowest case covers 29 days, so more than 20 different dates shows that draws spread
    // over the range and do not stick to a bound.
    EXPECT_GT(seen.size(), 20u) << c.min;
  }
  std::set<bool> sides;
  // A signed 64-bit count of nanoseconds from 1970 ends on 2262-04-11; dates must be drawn on both
  // sides of it.
  for (int i = 0; i < kSamples; ++i) sides.insert(RandomDate("2200-01-01", "2300-12-31", "", env_) < "2262-04-11");
  EXPECT_EQ(sides.size(), 2u);

  // The two hours from 23:00 UTC are 02:00 to 04:00 on the next day at +03:00, and they straddle
  // 23:47:16 UTC, where that nanosecond count ends.
  std::regex shape("2262-04-12T0[23]:[0-5][0-9]:[0-5][0-9]\\+03:00");
  for (int i = 0; i < 50; ++i) {
    std::string t = RandomDateTime("2262-04-11T23:00:00Z", "2262-04-12T01:00:00Z", "", env_);
    EXPECT_TRUE(std::regex_match(t, shape)) << t;
  }
  EXPECT_EQ(RandomDateTime("0001-01-01T00:00:00Z", "0001-01-01T00:00:01Z", "", env_),
            "0001-01-01T03:00:00+03:00");
}

TEST_F(GeneratorsTest, RandomTime) {
  for (int i = 0; i < 50; ++i) {
    EXPECT_THAT(RandomTime("", env_),
                ::testing::MatchesRegex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"));
    // The date part is constant, since only the time of day is drawn.
    EXPECT_THAT(RandomTime("yyyy-MM-dd HH:mm", env_),
                ::testing::MatchesRegex("2000-01-01 ([01][0-9]|2[0-3]):[0-5][0-9]"));
  }
}

TEST_F(GeneratorsTest, DatePatterns) {
  CivilTime t = CivilTime::Of(FixedNow());
  // "HHmmssSSS" has no separator before the fraction and writes zeros. "yyy" is read as "yy" plus
  // a plain y. In "ss,SS|S" only the digits after the comma are real. Quotes and single letters
  // such as M, d and H are copied, and case tells month from minute in "MMmm".
  struct Case {
    const char *pattern, *out;
  } cases[] = {
      {"dd.MM.yyyy HH:mm:ss.SSS", "05.03.2024 14:07:09.123"},
      {"HHmmssSSS", "140709000"},
      {"yyyy-MM-dd'T'HH", "2024-03-05'T'14"},
      {"yyy", "24y"},
      {"ss,SS|S", "09,12|0"},
      {"ss.S", "09.1"},
      {"hh a EEE M d H", "hh a EEE M d H"},
      {"MMmm", "0307"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDatePattern(t, c.pattern), c.out) << c.pattern;

  EXPECT_EQ(FormatDate(FixedNow(), ""), "2024-03-05");
  EXPECT_EQ(FormatDateTime(FixedNow(), ""), "2024-03-05T14:07:09+03:00");
  EXPECT_EQ(FormatDateTime(FixedNow().Utc(), ""), "2024-03-05T11:07:09Z");
  Time west = FixedNow();
  // A negative half-hour offset shows that the sign is written once, before the hours.
  west.offset_seconds = -(5 * 3600 + 30 * 60);
  EXPECT_EQ(FormatDateTime(west, ""), "2024-03-05T05:37:09-05:30");

  EXPECT_EQ(FormatDate(*AddYears(*ParseDateOnly("2024-02-29"), 1), ""), "2025-03-01");
  EXPECT_EQ(FormatDate(*AddYears(FixedNow(), -1), ""), "2023-03-05");
  // Nine characters fail the length check; the next text has the right form, but February 2023 has
  // 28 days.
  EXPECT_FALSE(ParseDateOnly("2024-2-10"));
  EXPECT_FALSE(ParseDateOnly("2023-02-29"));
}

TEST_F(GeneratorsTest, KindsByType) {
  ParamValueRaw v;
  v.value = "v";
  // Lower-case "string", the empty type and an unknown one match no branch and reach the final
  // return.
  for (const char* type : {"STRING", "DEFAULT", "EXCEL", "string", "", "SOMETHING"}) {
    v.type = type;
    EXPECT_EQ(Gen(v), "v") << type;
  }
  v.type = "CURRENT_DATE";
  EXPECT_EQ(Gen(v), "2024-03-05");
  v.format = "dd.MM.yyyy";
  EXPECT_EQ(Gen(v), "05.03.2024");
  // Clears the format and the value, which would otherwise carry over into the next kind.
  v = {};
  v.type = "CURRENT_DATE_TIME";
  EXPECT_EQ(Gen(v), "2024-03-05T14:07:09+03:00");

  v = {};
  v.type = "RANDOM_REGEXP";
  v.value = "x";
  v.pattern = "y";
  EXPECT_EQ(Gen(v), "x");
  v.value = "";
  EXPECT_EQ(Gen(v), "y");

  v = {};
  v.type = "RANDOM_DICTIONARY";
  EXPECT_EQ(Gen(v), "");
  v.dictionary = {"a", "b", "c"};
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(Gen(v));
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));

  v = {};
  v.type = "RANDOM_UUID";
  std::string u = Gen(v);
  EXPECT_THAT(u, ::testing::MatchesRegex(
                     "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  // Two version 4 UUIDs share only their six fixed bits, so equal ones have a chance of 1 in
  // 2^122.
  EXPECT_NE(Gen(v), u);
}

TEST_F(GeneratorsTest, RegexpCounts) {
  // Open-ended repeats are expected to stop early: "a*" at 4, "a+" at 5, "a{3,}" at 10. "a{2,50}"
  // is cut to 10 as well, while the exact count 20 is kept. Nested counts multiply, 3 * 2 = 6.
  struct Case {
    const char* pattern;
    size_t min, max;
  } cases[] = {
      {"a*", 0, 4},      {"a+", 1, 5},       {"a?", 0, 1},   {"a{3,}", 3, 10},
      {"a{20}", 20, 20}, {"a{2,50}", 2, 10}, {"a{0}", 0, 0}, {"(?:a{2}){3}", 6, 6},
  };
  for (const auto& c : cases) {
    std::set<size_t> lengths;
    for (int i = 0; i < kSamples; ++i) {
      std::string s = RandomRegexp(c.pattern, rng_);
      EXPECT_EQ(s.find_first_not_of('a'), std::string::npos) << c.pattern << " -> " << s;
      lengths.insert(s.size());
    }
    EXPECT_EQ(*lengths.begin(), c.min) << c.pattern;
    EXPECT_EQ(*lengths.rbegin(), c.max) << c.pattern;
    // With the shortest and longest already fixed, this count holds only if every length between
    // them occurred.
    EXPECT_EQ(lengths.size(), c.max - c.min + 1) << c.pattern;
  }
}

TEST_F(GeneratorsTest, RegexpOutputsMatchTheirPattern) {
  const char* patterns[] = {
      "[a-z]{3}-\\d{2,4}",
      "(ab|cd)+x?",
      "\\w+@\\w+\\.com",
      "(foo|bar)baz*",
      "[A-F0-9]{8}",
      "a(b(c)?)*",
      "^abc$",
      "x\\b",
      "a|",
      "[[:digit:]]\\s[[:upper:]]",
  };
  for (const char* p : patterns) {
    // std::regex serves as an independent judge, so the table holds only patterns that its
    // ECMAScript grammar can read.
    std::regex re(p, std::regex::ECMAScript);
    for (int i = 0; i < 50; ++i) {
      std::string s = RandomRegexp(p, rng_);
      EXPECT_TRUE(std::regex_match(s, re)) << p << " -> " << s;
    }
  }
  // Tested apart because ECMAScript in std::regex has no inline flags; the letters come out in the
  // case they were written.
  EXPECT_EQ(RandomRegexp("(?i)Hello", rng_), "Hello");
}

TEST_F(GeneratorsTest, RegexpClassesAndFallbacks) {
  // One range is picked first, whatever its width: "A" is half of all draws.
  int a = 0;
  for (int i = 0; i < 400; ++i) a += RandomRegexp("[a-zA]", rng_) == "A";
  // Half of 400 is 200 with a standard deviation of 10, so the limits lie five deviations away.
  // Picking by width would give "A" about 15 times.
  EXPECT_GT(a, 150);
  EXPECT_LT(a, 250);
  // Every letter of [a-z]{3} is drawn on its own.
  std::set<std::string> words;
  for (int i = 0; i < 50; ++i) words.insert(RandomRegexp("[a-z]{3}", rng_));
  // Repeating one drawn letter three times could give at most 26 different words.
  EXPECT_GT(words.size(), 40u);
  // The class excludes every code point, and the expected text is then "a".
  EXPECT_EQ(RandomRegexp("[^\\x00-\\x{10FFFF}]", rng_), "a");
  EXPECT_THAT(RandomRegexp(".", rng_), ::testing::MatchesRegex("[a-z]"));
  EXPECT_THAT(RandomRegexp("(?s).", rng_), ::testing::MatchesRegex("[a-z]"));
  std::string greek = RandomRegexp("\\p{Greek}", rng_);
  // size() counts bytes, and a Greek character takes at least two in UTF-8.
  EXPECT_GE(greek.size(), 2u);
  // A surrogate range still gives valid UTF-8.
  EXPECT_EQ(RandomRegexp("[\\x{D800}]", rng_), "\xef\xbf\xbd");

  // The empty pattern, two malformed ones and one asking for 1000 * 1000 * 1000 characters must
  // each give ten characters of the RandomString alphabet.
  for (const char* bad : {"", "(", "a**", "((a{1000}){1000}){1000}"}) {
    std::string s = RandomRegexp(bad, rng_);
    EXPECT_EQ(s.size(), 10u) << bad;
    EXPECT_TRUE(AllFromAlphabet(s)) << bad;
  }
  // Large but bounded expressions still generate.
  EXPECT_EQ(RandomRegexp("(a{1000}){100}", rng_).size(), 100000u);
}

}  // namespace
}  // namespace vorn::core::params
