// The NATS area's shared forms: durations as stream and consumer records write them, JetStream
// times and numbers of the "$JS.API" answers, names that go into request subjects, and pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::nats {

// A bare base-10 integer is nanoseconds; else decimal numbers with units (ns, us, µs, μs, ms, s,
// m, h), several in a row, an optional leading sign.
Result<std::chrono::nanoseconds> ParseFlexibleDuration(std::string_view text);
// "1h0m0s", "1m30s", "1.5s", "100ms", "1.5µs", "42ns".
std::string FormatFlexibleDuration(std::chrono::nanoseconds d);
// A duration member in that form or in ISO 8601 ("PT1H"): empty or absent is 0; an unreadable
// one is bad input, naming the member and the accepted forms.
Result<int64_t> DurationMember(std::string_view member, const std::optional<std::string>& text);

// Reading the members of a JetStream answer; absent or mistyped members read as zero values.
int64_t IntAt(const json::Value& v, std::string_view key);
std::string TextAt(const json::Value& v, std::string_view key);
bool BoolAt(const json::Value& v, std::string_view key);
// A JetStream time member; nothing for an absent, unreadable or zero time.
std::optional<Time> TimeAt(const json::Value& v, std::string_view key);
std::string JsTime(const Time& t);

// The error of a name, subject or header that the client protocol cannot carry as given, refused
// before anything is written to the connection; the routes answer it with 400.
inline const Error kErrBadInput = Error::Sentinel("invalid input");

// A stream, consumer or subject-token name that goes into a request subject: refused when empty
// or when it holds ".", "*", ">", white space or a control character, which would change the
// subject or the protocol line that carries it.
Status CheckName(std::string_view what, std::string_view name);
// A subject: tokens split by ".", none empty, without white space or control characters. With
// `wildcards` a token "*" and a last token ">" are allowed (stream subjects, filters); without,
// a subject holding either is refused (a publish goes to one subject).
Status CheckSubject(std::string_view what, std::string_view subject, bool wildcards);
// A message header: the name is a token (letters, digits and !#$%&'*+-.^_`|~, so no ":" nor
// white space), the value holds no CR, LF or NUL (the header block is lines of "name: value").
Status CheckHeader(std::string_view name, std::string_view value);

// An enumeration member as its known lower-case texts: the text when known, else `zero`; and
// back, nothing for a text not known.
template <class Enum>
std::string EnumText(const std::optional<Enum>& e, std::initializer_list<std::string_view> known,
                     std::string_view zero) {
  if (e) {
    for (std::string_view k : known) {
      if (e->str() == k) return std::string(k);
    }
  }
  return std::string(zero);
}

template <class Enum>
std::optional<Enum> KnownEnum(const json::Value& v, std::string_view key,
                              std::initializer_list<std::string_view> known) {
  std::string t = TextAt(v, key);
  for (std::string_view k : known) {
    if (t == k) return Enum(std::string(k));
  }
  return std::nullopt;
}

// Pages counted from 1; a page or size that is absent or not above 0 means 1 and 10.
struct Page {
  int64_t start = 0, end = 0, count = 0;
};
Page PageOf(size_t total, std::optional<int64_t> page, std::optional<int64_t> size);
template <class T>
std::vector<T> Slice(const std::vector<T>& all, const Page& p) {
  if (p.start >= static_cast<int64_t>(all.size())) return {};
  return std::vector<T>(all.begin() + p.start, all.begin() + p.end);
}

// The answer of a paged list: the page's items and the page count.
template <class Response, class T>
Response PagedResponse(const std::vector<T>& all, std::optional<int64_t> page,
                       std::optional<int64_t> size) {
  const Page p = PageOf(all.size(), page, size);
  Response out;
  out.items = Slice(all, p);
  out.page_count = p.count;
  return out;
}

// ASCII letters in lower case, for the case-blind name searches.
std::string Lower(std::string s);

}  // namespace vorn::nats
