/*
 * Pins how text from a query or a path becomes typed values, and the exact wording when it does
 * not. The first tests call the parsers directly. The later ones go through BindQuery and
 * BindPath, whose messages put the parameter's name in front of the parser's text. Tests share no
 * state, but within a test one variable may serve several binds, so the order of those lines
 * matters.
 */
#include "pkg/api/binding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pkg/models/enums.gen.hpp"

namespace vorn::api {
namespace {

TEST(ParseIntegerTest, SignsDigitsAndRange) {
  struct Case {
    std::string text;
    // Unset marks a row that must fail; only then is `error` compared.
    std::optional<std::int64_t> value;
    std::string error;
  };
  // The rows sit on both edges of the 64-bit range: 9223372036854775807 parses and one more is
  // "out of range", while text that is no decimal number, a leading blank included, is "invalid
  // syntax". Leading zeros do not mean octal: "0012" is 12.
  for (const auto& tc : std::vector<Case>{
           {"12", 12, ""},
           {"+12", 12, ""},
           {"0012", 12, ""},
           {"-3", -3, ""},
           {"9223372036854775807", INT64_MAX, ""},
           {"-9223372036854775808", INT64_MIN, ""},
           {"9223372036854775808",
            {},
            R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
           {"-9223372036854775809",
            {},
            R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
           {"", {}, R"(strconv.ParseInt: parsing "": invalid syntax)"},
           {"+", {}, R"(strconv.ParseInt: parsing "+": invalid syntax)"},
           {"3.5", {}, R"(strconv.ParseInt: parsing "3.5": invalid syntax)"},
           {" 1", {}, R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
           {"0x10", {}, R"(strconv.ParseInt: parsing "0x10": invalid syntax)"},
       }) {
    auto got = ParseInteger(tc.text);
    if (tc.value) {
      // An ASSERT, because the next line reads the value, which a failed result does not have.
      ASSERT_TRUE(got) << tc.text << ": " << got.error().Text();
      EXPECT_EQ(*got, *tc.value) << tc.text;
    } else {
      ASSERT_FALSE(got) << tc.text;
      EXPECT_EQ(got.error().Text(), tc.error);
    }
  }
}

TEST(ParseBooleanTest, TheTwelveSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto v = ParseBoolean(t);
    ASSERT_TRUE(v) << t;
    EXPECT_TRUE(*v) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto v = ParseBoolean(f);
    ASSERT_TRUE(v) << f;
    EXPECT_FALSE(*v) << f;
  }
  // Case is not simply ignored: "True" and "TRUE" are accepted above, while "tRUE" is refused.
  for (const char* bad : {"", "yes", "tRUE", "2"}) {
    auto v = ParseBoolean(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().Text(), "strconv.ParseBool: parsing " + Quote(bad) + ": invalid syntax");
  }
}

TEST(ParseDateTimeOrDateTest, DateTimeThenDateAlone) {
  struct Case {
    std::string text;
    std::string want;  // RFC 3339 of the result
    // Seconds east of UTC: +03:00 is 3 * 3600 = 10800. Rows that leave it out expect UTC.
    int offset = 0;
  };
  for (const auto& tc : std::vector<Case>{
           {"2024-01-02", "2024-01-02T00:00:00Z"},
           {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
           {"2024-01-02T03:04:05.123456789+03:00", "2024-01-02T03:04:05.123456789+03:00", 10800},
       }) {
    auto got = ParseDateTimeOrDate(tc.text);
    ASSERT_TRUE(got) << tc.text << ": " << got.error().Text();
    EXPECT_EQ(FormatRFC3339(*got), tc.want) << tc.text;
    EXPECT_EQ(got->offset_seconds, tc.offset) << tc.text;
  }
  struct Bad {
    std::string text;
    std::string cause;  // the date parser's text
  };
  // When neither form fits, the message carries the date parser's complaint, even for text that
  // was nearly a date-time. "2024-01-02T03:04Z" lacks seconds, so it is read as a date followed by
  // the extra text "T03:04Z".
  for (const auto& tc : std::vector<Bad>{
           {"yesterday",
            R"(parsing time "yesterday" as "2006-01-02": cannot parse "yesterday" as "2006")"},
           {"02.01.2024",
            R"(parsing time "02.01.2024" as "2006-01-02": cannot parse "02.01.2024" as "2006")"},
           {"2024-1-02",
            R"(parsing time "2024-1-02" as "2006-01-02": cannot parse "1-02" as "01")"},
           {"2024-13-01", R"(parsing time "2024-13-01": month out of range)"},
           {"2023-02-29", R"(parsing time "2023-02-29": day out of range)"},
           // A "+" sent bare in a query arrives as a blank.
           {"2024-01-02T03:04:05 03:00",
            R"(parsing time "2024-01-02T03:04:05 03:00": extra text: "T03:04:05 03:00")"},
           {"2024-01-02T03:04Z", R"(parsing time "2024-01-02T03:04Z": extra text: "T03:04Z")"},
       }) {
    auto got = ParseDateTimeOrDate(tc.text);
    ASSERT_FALSE(got) << tc.text;
    EXPECT_EQ(got.error().Text(),
              "error parsing '" + tc.text + "' as RFC3339 or 2006-01-02 time: " + tc.cause);
  }
}

// What a query parameter binds to, or its message.
template <class T>
std::string Bind(std::string_view raw_query, std::string_view name, T& out) {
  auto q = http::QueryValues::Parse(raw_query);
  auto st = BindQuery(q, name, out);
  if (!st) {
    EXPECT_TRUE(http::IsHttpError(st.error()));
    return st.error().Text();
  }
  return "";
}

TEST(BindQueryTest, SingleValues) {
  std::optional<std::int64_t> page;
  EXPECT_EQ(Bind("x=1", "page", page), "");
  EXPECT_FALSE(page.has_value());
  EXPECT_EQ(Bind("page=-1", "page", page), "");
  EXPECT_EQ(page, -1);
  // For an integer, present but empty is an error, while an absent parameter above left the
  // optional unset without complaint.
  EXPECT_EQ(Bind("page=", "page", page),
            "Invalid format for parameter page: error binding string parameter: strconv.ParseInt: "
            "parsing \"\": invalid syntax");
  EXPECT_EQ(Bind("page=1&page=2", "page", page),
            "Invalid format for parameter page: multiple values for single value parameter 'page'");
  // A fresh variable, since `page` already holds a value and could not show that "Page" was
  // ignored as a different name.
  std::optional<std::int64_t> cased;
  EXPECT_EQ(Bind("Page=2", "page", cased), "");
  EXPECT_FALSE(cased.has_value());

  std::optional<std::string> search;
  // Unlike the integer, a string takes the empty text as its value: the optional is set to "".
  EXPECT_EQ(Bind("search=", "search", search), "");
  EXPECT_EQ(search, "");
  // Pairs are split before they are decoded, so %26 becomes a "&" inside the value and does not
  // start a new pair; "+" becomes a blank.
  EXPECT_EQ(Bind("search=a+b%26c", "search", search), "");
  EXPECT_EQ(search, "a b&c");

  std::string required;
  EXPECT_EQ(
      Bind("other=1", "resourceName", required),
      "Invalid format for parameter resourceName: query parameter 'resourceName' is required");
  // A name without "=" counts as present with an empty value, which is enough for a required
  // string.
  EXPECT_EQ(Bind("resourceName", "resourceName", required), "");
  EXPECT_EQ(required, "");

  std::optional<bool> flag;
  EXPECT_EQ(Bind("stub=T", "stub", flag), "");
  EXPECT_EQ(flag, true);
  EXPECT_EQ(Bind("stub=maybe", "stub", flag),
            "Invalid format for parameter stub: error binding string parameter: strconv.ParseBool: "
            "parsing \"maybe\": invalid syntax");

  std::optional<models::SortOrder> order;
  // Binding does not check an enumeration's members; the unknown text is kept as sent, for later
  // code to judge.
  EXPECT_EQ(Bind("sortOrder=sideways", "sortOrder", order), "");
  EXPECT_EQ(order->str(), "sideways");
}

TEST(BindQueryTest, ListsAndDateTimes) {
  std::optional<std::vector<models::NotificationType>> types;
  // Repeats of a name are gathered in order, even with another parameter between them.
  EXPECT_EQ(Bind("types=BROKERS&x=1&types=KEYS", "types", types), "");
  ASSERT_TRUE(types);
  EXPECT_EQ(DescribeValue(*types), R"(["BROKERS","KEYS"])");
  // A comma does not separate list elements. The result also shows that a second bind replaces the
  // earlier list and does not append to it.
  EXPECT_EQ(Bind("types=A,B", "types", types), "");
  EXPECT_EQ(DescribeValue(*types), R"(["A,B"])");

  std::optional<std::vector<std::int64_t>> nodes;
  EXPECT_EQ(Bind("nodes=1&nodes=x", "nodes", nodes),
            "Invalid format for parameter nodes: error setting array element: error binding string "
            "parameter: strconv.ParseInt: parsing \"x\": invalid syntax");

  std::optional<Time> from;
  // A date-time takes the first of repeated values and does not look at the rest, where the
  // integer above refuses repeats.
  EXPECT_EQ(Bind("fromDate=2024-01-02&fromDate=junk", "fromDate", from), "");
  EXPECT_EQ(DescribeValue(*from), "2024-01-02T00:00:00Z");
  // Cleared so that the value asserted below can only come from the next bind.
  from.reset();
  EXPECT_EQ(Bind("fromDate=", "fromDate", from), "");
  ASSERT_TRUE(from);
  EXPECT_TRUE(from->IsZero());
  // The offset's sign must be sent as %2B, because a bare "+" decodes to a blank and the text no
  // longer parses.
  EXPECT_EQ(Bind("fromDate=2024-01-02T03:04:05%2B03:00", "fromDate", from), "");
  EXPECT_EQ(DescribeValue(*from), "2024-01-02T03:04:05+03:00");
  // Compares only the first 53 characters, the length of the expected prefix; the full cause is
  // covered by the parser's own test.
  EXPECT_EQ(Bind("fromDate=junk&fromDate=2024-01-02", "fromDate", from).substr(0, 53),
            "Invalid format for parameter fromDate: error parsing ");
}

// Date-times of any year from 0000 to 9999 bind to the instant they name.
TEST(BindQueryTest, DateTimesOfEveryYear) {
  struct Case {
    std::string query;
    std::string bound;
    int64_t unix_seconds;
  };
  // 1677-09-21 and 2262-04-12 lie just outside what 64-bit nanoseconds since 1970 can hold (about
  // 9223372036 seconds either way), so a conversion through nanoseconds would overflow on these
  // rows. The offset row shows the shift: 23:59:59 at +01:00 is 3600 seconds before the same clock
  // time in UTC.
  for (const auto& c : std::vector<Case>{
           {"toDate=9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z", 253402300799},
           {"toDate=9999-12-31T23:59:59.999999999%2B01:00", "9999-12-31T23:59:59.999999999+01:00",
            253402297199},
           {"toDate=0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", -62135596800},
           {"toDate=0000-01-01", "0000-01-01T00:00:00Z", -62167219200},
           {"toDate=1500-01-01", "1500-01-01T00:00:00Z", -14831769600},
           {"toDate=1677-09-21", "1677-09-21T00:00:00Z", -9223372800},
           {"toDate=2262-04-12", "2262-04-12T00:00:00Z", 9223372800},
           {"toDate=3000-01-01T00:00:00-05:00", "3000-01-01T00:00:00-05:00", 32503698000},
       }) {
    std::optional<Time> to;
    EXPECT_EQ(Bind(c.query, "toDate", to), "") << c.query;
    ASSERT_TRUE(to) << c.query;
    EXPECT_EQ(DescribeValue(*to), c.bound);
    EXPECT_EQ(to->UnixSeconds(), c.unix_seconds) << c.query;
  }
  // The zero time is the first instant of year 1, not the Unix epoch, so sending that date gives a
  // value that is set and yet IsZero.
  std::optional<Time> zero;
  EXPECT_EQ(Bind("toDate=0001-01-01T00:00:00Z", "toDate", zero), "");
  EXPECT_TRUE(zero->IsZero());
}

TEST(BindPathTest, EmptyAndConversion) {
  http::Request r;
  http::Context ctx(r);
  // Sets the path values directly, so no router takes part in this test.
  ctx.SetParams({{"id", "12"}, {"name", ""}, {"bad", "1x"}});
  std::int64_t id = 0;
  ASSERT_TRUE(BindPath(ctx, "id", id));
  EXPECT_EQ(id, 12);
  std::string name;
  // An empty path value is refused even for a string, whereas an empty query value binds.
  auto st = BindPath(ctx, "name", name);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "Invalid format for parameter name: parameter 'name' is empty, can't bind its value");
  st = BindPath(ctx, "bad", id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "Invalid format for parameter bad: error binding string parameter: strconv.ParseInt: "
            "parsing \"1x\": invalid syntax");
}

TEST(QueryOfTest, TooManyPairsGiveNoValues) {
  std::string raw = "page=2";
  // Starts at 1 because "page=2" is already one pair, which makes exactly kMaxQueryPairs in total.
  for (size_t i = 1; i < kMaxQueryPairs; ++i) raw += "&a=1";
  http::Request r;
  r.raw_query = raw;
  http::Context at_limit(r);
  EXPECT_EQ(QueryOf(at_limit).Get("page"), "2");
  r.raw_query = raw + "&a=1";
  http::Context over(r);
  // One pair over the limit drops all values, not just the surplus: "page=2" came first and is
  // gone too.
  EXPECT_TRUE(QueryOf(over).All().empty());
}

}  // namespace
}  // namespace vorn::api
