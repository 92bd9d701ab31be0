// RFC 3339 date-times and base64 byte strings as JSON members carry them.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::json {

// "2026-04-20T14:03:07.5+03:00": the fraction only when not zero (up to nine digits, trailing
// zeros removed), "Z" for a zero offset. Fails for a year outside 0 to 9999 and for an offset of
// 24 hours or more.
Result<std::string> FormatDateTime(const Time& t);

// A full RFC 3339 date-time ("T" and an offset or "Z" required, any fraction) of the years 0000 to
// 9999; the offset is kept.
Result<Time> ParseDateTime(std::string_view text);

// Standard base64 with padding.
std::string EncodeBase64(std::string_view bytes);
// Standard base64 with padding; line breaks are skipped. Fails with
// "illegal base64 data at input byte N".
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace vorn::json
