// Answers shared by the hand-written route handlers: JSON records and {"error": text}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "pkg/api/binding.hpp"

namespace vorn::core::handler {

// {"error": text} with the status.
Status ErrorJSON(http::Context& c, int status, std::string_view text);

// The value encoded as JSON with status 200 (500 {"error": "internal error"} when it cannot be
// encoded).
template <class T>
Status OkJSON(http::Context& c, const T& value) {
  return api::WriteAreaJson(c, 200, value);
}

// A request body decoded as `expected`; an empty body gives a value with nothing set.
template <class T>
Result<T> DecodeBody(const http::Context& c, std::string_view expected) {
  T out{};
  if (c.Req().body.empty()) return out;
  VORN_TRY(json::Decode(c.Req().body, out, expected));
  return out;
}

// A signed decimal 64-bit integer: an optional sign and digits only.
std::optional<int64_t> ParseInt64(std::string_view s);

}  // namespace vorn::core::handler
