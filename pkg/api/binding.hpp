// Request binding of the generated route table: the path values and query parameters of one request
// turned into typed values, and the texts that reach the client when one cannot be bound.
//
// Every failure is an HTTP error with status 400 and the message "Invalid format for parameter "
// followed by the parameter's name, ": " and the cause:
//   a path value that is empty:          "parameter 'x' is empty, can't bind its value"
//   a path segment with a bad escape:    "error unescaping path parameter 'x': invalid URL escape
//                                        "%zz""
//   an integer or boolean that does not read:  "error binding string parameter: ..."
//   a date-time that does not read:      "error parsing 'v' as RFC3339 or 2006-01-02 time: ..."
//   a required query parameter missing:  "query parameter 'x' is required"
//   a single-valued parameter repeated:  "multiple values for single value parameter 'x'"
//   a list element that does not read:   "error setting array element: ..."
// Path values arrive percent-decoded once by the router and are not decoded again, so a name that
// holds "%" (sent as "%25") keeps it. Enumerations are taken as the text stands, never checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_enum.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::api {

// The request value under which a binding that has a security requirement stores the empty list of
// scopes (as the JSON text "[]"). Nothing reads it.
inline constexpr std::string_view kScopesKey = "common_auth.Scopes";
void StoreScopes(http::Context& ctx);

// A query of more than this many "&"-separated pairs gives no values at all.
inline constexpr size_t kMaxQueryPairs = 10000;

// Readers of one text. Integers: an optional sign and decimal digits within the signed 64-bit range
// ("strconv.ParseInt: parsing \"x\": invalid syntax" / "...: value out of range"). Booleans: 1 t T
// TRUE true True, 0 f F FALSE false False ("strconv.ParseBool: parsing \"x\": invalid syntax").
// Date-times: RFC 3339 with seconds and a zone, else a date alone (YYYY-MM-DD) at midnight UTC.
Result<std::int64_t> ParseInteger(std::string_view text);
Result<bool> ParseBoolean(std::string_view text);
Result<Time> ParseDateTimeOrDate(std::string_view text);

// One text into a value of the binding's types.
Status ConvertText(std::string_view text, std::string& out);
Status ConvertText(std::string_view text, std::int64_t& out);
Status ConvertText(std::string_view text, bool& out);
template <json::TextEnumeration E>
Status ConvertText(std::string_view text, E& out) {
  out = E(std::string(text));
  return {};
}

// The 400 error for parameter `name` failing with `cause`.
Error InvalidParameter(std::string_view name, const Error& cause);

// The path value `name` of the matched route, as the router decoded it.
Result<std::string> PathValue(const http::Context& ctx, std::string_view name);

// Binds path value `name` into `out` (text, integer or enumeration).
template <class T>
Status BindPath(const http::Context& ctx, std::string_view name, T& out) {
  auto text = PathValue(ctx, name);
  if (!text) return Fail(InvalidParameter(name, text.error()));
  if (auto st = ConvertText(*text, out); !st) return Fail(InvalidParameter(name, st.error()));
  return {};
}

// Binds path value `name` as the areas' own routes read one: the value as the router hands it
// over (a malformed escape as sent), converted.
template <class T>
Status BindAreaPath(const http::Context& ctx, std::string_view name, T& out) {
  if (auto st = ConvertText(ctx.Param(name), out); !st) {
    return Fail(InvalidParameter(name, st.error()));
  }
  return {};
}

// Whether path value `name` is a name as the areas' own routes take one: present, and its segment
// of the request path (as sent) percent-decodes.
bool AreaNameReadable(const http::Context& ctx, std::string_view name);

// Binds path value `name` as BindAreaPath does, refusing a value that is empty or whose escape is
// malformed.
template <class T>
Status BindAreaName(const http::Context& ctx, std::string_view name, T& out) {
  if (!AreaNameReadable(ctx, name)) {
    return Fail(InvalidParameter(name, Error("not a readable name")));
  }
  return BindAreaPath(ctx, name, out);
}

// The request's query values for binding (none when the query has too many pairs).
const http::QueryValues& QueryOf(const http::Context& ctx);

namespace internal {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// `values` holds at least one value.
template <class T>
Status QueryValue(const std::vector<std::string>& values, std::string_view name, T& out) {
  if constexpr (IsVector<T>::value) {
    out.clear();
    for (const auto& v : values) {
      typename T::value_type item{};
      if (auto st = ConvertText(v, item); !st) {
        return FailWrap("error setting array element", st.error());
      }
      out.push_back(std::move(item));
    }
    return {};
  } else if constexpr (std::is_same_v<T, Time>) {
    // The first value only; an empty one is the zero point in time.
    if (values.front().empty()) {
      out = Time{};
      return {};
    }
    auto t = ParseDateTimeOrDate(values.front());
    if (!t) return Fail(t.error());
    out = std::move(*t);
    return {};
  } else {
    if (values.size() > 1) return Failf("multiple values for single value parameter '{}'", name);
    return ConvertText(values.front(), out);
  }
}

}  // namespace internal

// Binds an optional query parameter: absent from the query, `out` stays absent.
template <class T>
Status BindQuery(const http::QueryValues& query, std::string_view name, std::optional<T>& out) {
  std::vector<std::string> values = query.Values(name);
  if (values.empty()) return {};
  T v{};
  if (auto st = internal::QueryValue(values, name, v); !st) {
    return Fail(InvalidParameter(name, st.error()));
  }
  out = std::move(v);
  return {};
}

// Binds a required query parameter.
template <class T>
Status BindQuery(const http::QueryValues& query, std::string_view name, T& out) {
  std::vector<std::string> values = query.Values(name);
  if (values.empty()) {
    return Fail(
        InvalidParameter(name, Error(fmt::format("query parameter '{}' is required", name))));
  }
  if (auto st = internal::QueryValue(values, name, out); !st) {
    return Fail(InvalidParameter(name, st.error()));
  }
  return {};
}

// Binds an optional query parameter as the areas' own routes read one: the first value of the
// name (all of them for a list); a value that does not read leaves `out` absent.
template <class T>
void BindQueryLeniently(const http::QueryValues& query, std::string_view name,
                        std::optional<T>& out) {
  std::vector<std::string> values = query.Values(name);
  if (values.empty()) return;
  if constexpr (!internal::IsVector<T>::value) values.resize(1);
  T v{};
  if (internal::QueryValue(values, name, v)) out = std::move(v);
}

// Binds an optional query parameter as the areas' own routes read one whose value that does not
// read is refused: the first value of the name; an empty one leaves `out` absent; false when it
// does not read.
template <class T>
bool BindQueryOrRefuse(const http::QueryValues& query, std::string_view name,
                       std::optional<T>& out) {
  static_assert(!internal::IsVector<T>::value, "a list is bound leniently");
  std::vector<std::string> values = query.Values(name);
  if (values.empty() || values.front().empty()) return true;
  values.resize(1);
  T v{};
  if (!internal::QueryValue(values, name, v)) return false;
  out = std::move(v);
  return true;
}

// Binds a required query parameter as the areas' own routes read one: the first value of the name
// (all of them for a list); the errors of BindQuery when it is absent or does not read.
template <class T>
Status BindQueryLeniently(const http::QueryValues& query, std::string_view name, T& out) {
  std::vector<std::string> values = query.Values(name);
  if (values.empty()) {
    return Fail(
        InvalidParameter(name, Error(fmt::format("query parameter '{}' is required", name))));
  }
  if constexpr (!internal::IsVector<T>::value) values.resize(1);
  if (auto st = internal::QueryValue(values, name, out); !st) {
    return Fail(InvalidParameter(name, st.error()));
  }
  return {};
}

// Answers of the areas' shape, written through the context's JSON writer (indented when the
// query names "pretty").

// {"error": text} with the status.
Status WriteErrorAnswer(http::Context& ctx, int status, std::string_view text);

// The value as JSON with the status; 500 {"error": "internal error"} when it cannot be encoded.
template <class T>
Status WriteAreaJson(http::Context& ctx, int status, const T& value) {
  auto text = json::Encode(value);
  if (!text) return WriteErrorAnswer(ctx, 500, "internal error");
  return ctx.JSON(status, *text);
}

// Texts of bound values, for diagnostics and tests: text as it is, integers in decimal, booleans as
// true/false, points in time in RFC 3339 ("0001-01-01T00:00:00Z" for the zero one), lists as [1,2]
// or ["a","b"].
std::string DescribeValue(const std::string& v);
std::string DescribeValue(std::int64_t v);
std::string DescribeValue(bool v);
std::string DescribeValue(const Time& v);
template <json::TextEnumeration E>
std::string DescribeValue(const E& v) {
  return v.str();
}
template <class T>
std::string DescribeValue(const std::vector<T>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    if constexpr (std::is_arithmetic_v<T>) {
      out += DescribeValue(v[i]);
    } else {
      out += Quote(DescribeValue(v[i]));
    }
  }
  out += ']';
  return out;
}

// One bound value: the parameter's name and the value's text.
struct BoundValue {
  std::string_view name;
  std::string text;
  friend bool operator==(const BoundValue& a, const BoundValue& b) {
    return a.name == b.name && a.text == b.text;
  }
};

}  // namespace vorn::api
