// Media types and disposition values of header fields ("multipart/form-data; boundary=x",
// "form-data; name=\"file\"; filename=\"a.txt\"").
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::http {

struct MediaType {
  std::string type;  // lower case: "multipart/form-data", "form-data"
  // Parameter names in lower case; values unquoted, as written (RFC 2231 "name*" values decoded
  // when their charset is UTF-8 or US-ASCII).
  std::map<std::string, std::string> params;

  // The parameter's value, or nothing when absent.
  const std::string* Param(std::string_view name) const;
};

// Reads a media type or disposition value: a token, optionally "/" and a second token, then
// "; name=value" parameters (token or quoted string); a trailing ";" is allowed. Fails with
// "mime: no media type", "mime: expected slash after first token", "mime: expected token after
// slash", "mime: unexpected content after media subtype", "mime: invalid media parameter" or
// "mime: duplicate parameter name".
Result<MediaType> ParseMediaType(std::string_view value);

// The header value up to its first ";", without surrounding white space, letter case kept:
// "application/json" for "application/json; charset=utf-8".
std::string_view MediaTypeOf(std::string_view content_type);

}  // namespace vorn::http
