// The body binder: a request's path values, query values and body decoded into one destination.
//
// Bind(ctx, dest, type_name):
// 1. Path values of the matched route go into a destination that is a map from text to text, to
//    any JSON value or to lists of text (under the parameter's name); other destinations are left
//    alone (the API's body records carry no path names).
// 2. For GET, DELETE and HEAD, the query values go the same way (the first value of each name, or
//    all of them for a map to lists).
// 3. The body. A request that declares a body length of 0 (every request without a body does)
//    decodes nothing and succeeds. Otherwise the media type (the Content-Type up to its first ";",
//    white space removed, letter case kept) decides:
//    - "application/json": the body is one JSON text, decoded into the destination; anything but
//      white space after its value is a syntax error. Failures, all HTTP errors with status 400:
//        "Syntax error: offset=%v, error=%v"
//        "Unmarshal type error: expected=%v, got=%v, field=%v, offset=%v"
//        "EOF"             the body held no value at all (ErrBodyEndOfInput(), test with Is())
//        "unexpected EOF"  the body ended inside the value
//    - "application/x-www-form-urlencoded", "multipart/form-data": the form's fields (and the
//      query's values after them) go into a map destination as in step 1; a record stays as it
//      is; a list fails with "binding element must be a struct"; a form that cannot be read fails
//      with the parser's text.
//    - anything else, XML included, or no Content-Type: "Unsupported Media Type" (status 415; the
//      error handler answers 400 with it like every failure).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::http {

// The binder's failure for a body that holds no JSON value: an HTTP error (400) with the text
// "EOF".
const Error& ErrBodyEndOfInput();

// True when the request declares a body of length 0: "Content-Length: 0", or neither a
// Content-Length nor a chunked Transfer-Encoding.
bool DeclaresEmptyBody(const Request& req);

// The fields of an "application/x-www-form-urlencoded" text in their order; fails with
// "invalid URL escape %q" or "invalid semicolon separator in query".
Result<std::vector<std::pair<std::string, std::string>>> ParseFormText(std::string_view text);

namespace bind_internal {

enum class BodyMedia { kEmpty, kJson, kForm };

// What step 3 does with the request's body, or "Unsupported Media Type".
Result<BodyMedia> BodyMediaOf(const Request& req);

// A failed JSON decoding as the binder answers it.
Error JsonBodyError(const json::ReadIssue& issue, const Error& cause);

// The fields of a form body (urlencoded or multipart/form-data, files left out) followed by the
// query's values.
Result<std::vector<std::pair<std::string, std::string>>> FormFields(const Context& ctx);

std::vector<std::pair<std::string, std::string>> PathValues(const Context& ctx);
std::vector<std::pair<std::string, std::string>> QueryValuesOf(const Context& ctx);
bool QueryBindsFor(const Request& req);

template <class T>
struct MapOfText : std::false_type {};
template <>
struct MapOfText<std::map<std::string, std::string>> : std::true_type {};
template <>
struct MapOfText<std::map<std::string, json::Value>> : std::true_type {};
template <>
struct MapOfText<std::map<std::string, std::vector<std::string>>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class V>
struct IsMap<std::map<std::string, V>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class V>
struct IsList<std::vector<V>> : std::true_type {};

// Offers name/value pairs to a map destination; every other destination is left alone.
template <class T>
void Offer(T& dest, const std::vector<std::pair<std::string, std::string>>& values) {
  if constexpr (MapOfText<T>::value) {
    std::map<std::string, std::vector<std::string>> grouped;
    for (const auto& [k, v] : values) grouped[k].push_back(v);
    for (auto& [k, vs] : grouped) {
      if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        dest[k] = vs.front();
      } else if constexpr (std::is_same_v<T, std::map<std::string, json::Value>>) {
        dest[k] = json::Value::String(vs.front());
      } else {
        dest[k] = std::move(vs);
      }
    }
  }
}

}  // namespace bind_internal

// Binds the request into `dest`. `type_name` names the destination's type in "Unmarshal type
// error" messages ("[]models.ShortUserDto", "models.BrokerDto").
template <class T>
Status Bind(const Context& ctx, T& dest, std::string_view type_name) {
  namespace bi = bind_internal;
  bi::Offer(dest, bi::PathValues(ctx));
  if (bi::QueryBindsFor(ctx.Req())) bi::Offer(dest, bi::QueryValuesOf(ctx));
  VORN_ASSIGN_OR_RETURN(bi::BodyMedia media, bi::BodyMediaOf(ctx.Req()));
  switch (media) {
    case bi::BodyMedia::kEmpty:
      return {};
    case bi::BodyMedia::kJson: {
      json::ReadIssue issue;
      if (auto st = json::Decode(ctx.Req().body, dest, type_name, &issue); !st) {
        return Fail(bi::JsonBodyError(issue, st.error()));
      }
      return {};
    }
    case bi::BodyMedia::kForm: {
      VORN_ASSIGN_OR_RETURN(auto fields, bi::FormFields(ctx));
      if constexpr (bi::IsList<T>::value) {
        return Fail(HttpError(400, "binding element must be a struct"));
      } else {
        bi::Offer(dest, fields);
        return {};
      }
    }
  }
  return {};
}

}  // namespace vorn::http
