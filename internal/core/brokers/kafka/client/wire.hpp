// Reading the members of JSON answers of the ecosystem services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::kafka::ecosystem {

// The member's text when it is a JSON string, else "".
std::string StringMember(const json::Value& obj, std::string_view key);
// The member's integer value when it is a number (a fraction dropped), else 0.
int64_t IntMember(const json::Value& obj, std::string_view key);
// An answer read as one value within the answer bounds (json::ParseAnswer); the reader's error
// otherwise.
Result<json::Value> ParseJSON(std::string_view body);
// A value that must be an object or array, else "json: cannot unmarshal %s into %s".
Status ExpectKind(const json::Value& v, json::Kind kind, std::string_view into);
// A number's integer part (0 when unreadable).
int64_t NumberToInt(const json::Value& v);
double NumberToDouble(const json::Value& v);

}  // namespace vorn::kafka::ecosystem

namespace vorn::kafka::ecosystem {

// A number in its shortest form that reads back the same, with an exponent of at least two
// digits when the decimal exponent is below -4 or at least 6: 0.5, 42, 1e+06, 1.234567e+06.
std::string FormatShortest(double d);
// A JSON number as plain decimal text, never with an exponent: an integral one as its integer
// text (10000000, also for 1e7 or 1.0e7), any other as the shortest decimal that reads back as
// the same double (1.5, 0.00001).
std::string FormatPlain(const json::Value& number);
// A JSON value as compact text: object members sorted by name, "<", ">" and "&" escaped.
std::string CompactSorted(const json::Value& v);

}  // namespace vorn::kafka::ecosystem
