// JSON of the API records, unions (which carry their own MarshalJSON and UnmarshalJSON) and plain
// records alike.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::rest {

template <class T>
Result<std::string> EncodeAny(const T& v) {
  if constexpr (requires { v.MarshalJSON(); }) {
    return v.MarshalJSON();
  } else {
    return json::Encode(v);
  }
}

// `expected` names the type for plain records and lists ("[]models.HttpParam").
template <class T>
Status DecodeAny(std::string_view text, T& out, std::string_view expected) {
  if constexpr (requires { out.UnmarshalJSON(text); }) {
    return out.UnmarshalJSON(text);
  } else {
    return json::Decode(text, out, expected);
  }
}

// A JSON column into an optional member: empty text and "null" leave it absent.
template <class T>
Status DecodeColumn(const std::string& text, std::optional<T>& out, std::string_view expected) {
  out.reset();
  if (text.empty() || text == "null") return {};
  T value;
  VORN_TRY(DecodeAny(text, value, expected));
  out = std::move(value);
  return {};
}

}  // namespace vorn::core::rest
