/*
 * Turns the path and query text of a request into typed values and builds the 400 errors for text
 * that does not read. The binding templates in the header take their text from PathValue or
 * QueryOf, pass it to ConvertText or ParseDateTimeOrDate, and wrap a failure with
 * InvalidParameter. Path values are used as the router decoded them; the raw path is consulted
 * only to detect a malformed escape. Nothing is remembered between requests.
 */
#include "pkg/api/binding.hpp"

#include <fmt/format.h>

#include <limits>

#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/timefmt/civil.hpp"

namespace vorn::api {

void StoreScopes(http::Context& ctx) { ctx.Set(std::string(kScopesKey), "[]"); }

Status WriteErrorAnswer(http::Context& ctx, int status, std::string_view text) {
  json::Writer w;
  w.BeginObject();
  w.Key("error");
  w.String(text);
  w.EndObject();
  return ctx.JSON(status, w.text());
}

// Walks the route pattern and the sent path side by side until the segment ":name" is found. A
// name that the pattern does not have gives false.
bool AreaNameReadable(const http::Context& ctx, std::string_view name) {
  const auto pattern = http::SplitPath(ctx.RoutePath());
  const auto path = http::SplitPath(ctx.Req().path);
  for (size_t i = 0; i < pattern.size() && i < path.size(); ++i) {
    // The size comparison comes first: it guarantees at least one character, so reading
    // pattern[i][0] is in bounds.
    if (pattern[i].size() == name.size() + 1 && pattern[i][0] == ':' &&
        pattern[i].substr(1) == name) {
      return !path[i].empty() && http::PathUnescape(path[i]).has_value();
    }
  }
  return false;
}

Result<std::int64_t> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Catches a lone "+" or "-" as well as empty text; otherwise the loop would not run and the
  // result would be 0.
  if (digits.empty()) return Failf("strconv.ParseInt: parsing {}: invalid syntax", Quote(text));
  // Accumulate as a negative number, which holds the whole range.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  auto out_of_range = [&] {
    return Failf("strconv.ParseInt: parsing {}: value out of range", Quote(text));
  };
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return Failf("strconv.ParseInt: parsing {}: invalid syntax", Quote(text));
    int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. Division truncates toward
    // zero, which makes the bound exact: with value -922337203685477580, the digit 8 passes and
    // gives the minimum, while for 9 the bound is -922337203685477579 and the number is refused.
    if (value < (kMin + d) / 10) return out_of_range();
    value = value * 10 - d;
  }
  // 9223372036854775808 without a minus sign gets through the loop as the minimum, but has no
  // positive counterpart in 64 bits, so negating it below would overflow.
  if (!negative && value == kMin) return out_of_range();
  return negative ? value : -value;
}

Result<bool> ParseBoolean(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return Failf("strconv.ParseBool: parsing {}: invalid syntax", Quote(text));
}

namespace {

constexpr std::string_view kDateLayout = "2006-01-02";

// Reads exactly n decimal digits starting at `at`. Text that is too short or holds another
// character gives false and leaves *out untouched.
bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// A date alone, "YYYY-MM-DD", at midnight UTC. The texts name the element of the layout that could
// not be read, as the date parsers of the API's clients report it.
Result<Time> ParseDate(std::string_view text) {
  // Quotes the rest of the text from the failing element on: "2024-1-05" fails at the month and
  // reports "1-05" against "01".
  auto cannot = [&](size_t at, std::string_view elem) {
    return Failf("parsing time {} as \"{}\": cannot parse {} as \"{}\"", Quote(text), kDateLayout,
                 Quote(text.substr(std::min(at, text.size()))), elem);
  };
  int year, month, day;
  if (!Digits(text, 0, 4, &year)) return cannot(0, "2006");
  if (text.size() < 5 || text[4] != '-') return cannot(4, "-");
  if (!Digits(text, 5, 2, &month)) return cannot(5, "01");
  if (text.size() < 8 || text[7] != '-') return cannot(7, "-");
  if (!Digits(text, 8, 2, &day)) return cannot(8, "02");
  // Trailing text is reported before the ranges are checked, so "2024-13-40x" complains about "x"
  // and not about the month.
  if (text.size() > 10) {
    return Failf("parsing time {}: extra text: {}", Quote(text), Quote(text.substr(10)));
  }
  if (month < 1 || month > 12) return Failf("parsing time {}: month out of range", Quote(text));
  // Needs the month check above, because DaysIn must get a real month. The year matters for
  // February: 2024-02-29 is accepted, 2023-02-29 is not.
  if (day < 1 || static_cast<unsigned>(day) > civil::DaysIn(year, static_cast<unsigned>(month))) {
    return Failf("parsing time {}: day out of range", Quote(text));
  }
  auto instant =
      InstantOf(CivilDateTime{year, static_cast<unsigned>(month), static_cast<unsigned>(day)}, 0);
  if (!instant) return Failf("parsing time {}: instant out of range", Quote(text));
  return Time::FromUnixSeconds(instant->seconds);
}

}  // namespace

Result<Time> ParseDateTimeOrDate(std::string_view text) {
  if (auto t = json::ParseDateTime(text)) return t;
  auto d = ParseDate(text);
  if (d) return d;
  // Only the date parser's cause is kept. "2024-01-02T03:04", which lacks seconds and a zone, is
  // therefore reported as a date with the extra text "T03:04".
  return FailWrap(fmt::format("error parsing '{}' as RFC3339 or {} time", text, kDateLayout),
                  d.error());
}

Status ConvertText(std::string_view text, std::string& out) {
  out.assign(text);
  return {};
}

Status ConvertText(std::string_view text, std::int64_t& out) {
  auto v = ParseInteger(text);
  if (!v) return FailWrap("error binding string parameter", v.error());
  out = *v;
  return {};
}

Status ConvertText(std::string_view text, bool& out) {
  auto v = ParseBoolean(text);
  if (!v) return FailWrap("error binding string parameter", v.error());
  out = *v;
  return {};
}

Error InvalidParameter(std::string_view name, const Error& cause) {
  return http::HttpError(400,
                         fmt::format("Invalid format for parameter {}: {}", name, cause.Text()));
}

namespace {

// The request path's text for parameter `name` as the client sent it, found through the matched
// route's pattern; nothing when the request was not routed. A last parameter may have taken the
// rest of the path.
std::optional<std::string_view> RawValue(const http::Context& ctx, std::string_view name) {
  const std::string& pattern = ctx.RoutePath();
  if (pattern.empty()) return std::nullopt;
  auto pat = http::SplitPath(pattern);
  std::string_view path = ctx.Req().path;
  auto raw = http::SplitPath(path);
  for (size_t i = 0; i < pat.size() && i < raw.size(); ++i) {
    if (pat[i].size() != name.size() + 1 || pat[i].front() != ':' || pat[i].substr(1) != name) {
      continue;
    }
    // For the pattern /a/:rest and the path /a/b/c, the last parameter covers "b/c", so the view
    // runs from its first segment to the end of the path.
    if (i + 1 == pat.size() && raw.size() > pat.size()) {
      // Relies on the segments being views into the request's path, which also keeps the returned
      // view valid after the local lists are gone.
      const char* begin = raw[i].data();
      return std::string_view(begin, static_cast<size_t>(path.data() + path.size() - begin));
    }
    return raw[i];
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> PathValue(const http::Context& ctx, std::string_view name) {
  std::string value = ctx.Param(name);
  if (value.empty()) return Failf("parameter '{}' is empty, can't bind its value", name);
  // The router hands a segment whose escape is malformed over as sent; it cannot be decoded.
  if (auto raw = RawValue(ctx, name)) {
    // The decoded text is discarded and the router's value returned. Decoding again would turn a
    // sent "%2541", which arrives as "%41", into "A".
    if (auto decoded = http::PathUnescape(*raw); !decoded) {
      return FailWrap(fmt::format("error unescaping path parameter '{}'", name), decoded.error());
    }
  }
  return value;
}

const http::QueryValues& QueryOf(const http::Context& ctx) {
  // Static, because the function returns a reference that has to outlive the call.
  static const http::QueryValues kNone;
  const std::string& raw = ctx.Req().raw_query;
  size_t pairs = 1;
  for (char c : raw) {
    // Counts separators before ctx.Query() is called. Starting from 1, a query with 9999 "&" is
    // still read and one with 10000 gives no values, so a required parameter is then reported as
    // missing.
    if (c == '&' && ++pairs > kMaxQueryPairs) return kNone;
  }
  return ctx.Query();
}

std::string DescribeValue(const std::string& v) { return v; }
std::string DescribeValue(std::int64_t v) { return std::to_string(v); }
std::string DescribeValue(bool v) { return v ? "true" : "false"; }
std::string DescribeValue(const Time& v) { return FormatRFC3339(v); }

}  // namespace vorn::api
