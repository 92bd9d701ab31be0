// How the Tarantool area writes names, values and option maps into the Lua texts it sends, and
// reads back what they return. Outside text never becomes Lua code: every text goes through one
// quoting function that escapes quotes, backslashes and every control character; lists and maps
// become table constructors with every element encoded; non-finite numbers are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/tarantool/client/value.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::tarantool {

// A complete Lua double-quoted string literal holding exactly `text`.
std::string QuoteLuaString(std::string_view text);
// The inside of such a literal, without the quotes (a JSON text inside decode("%s"), a name
// inside an error message literal).
std::string EscapeLuaJSON(std::string_view text);
// A Lua long-bracket literal holding exactly `text`: the smallest level whose closing sequence
// the text does not hold.
std::string LongBracket(std::string_view text);

// A Lua expression for the value: nil, booleans, numbers (integers beyond 2^53 as 64-bit integer
// literals), quoted texts, lists and maps as table constructors. Non-finite numbers are refused.
Result<std::string> ValueToLua(const Value& v);
// A table constructor of the map's entries with bracketed quoted keys; "{}" for none.
Result<std::string> MapToLuaTable(const Value::Map& map);

// Maps at any depth with their keys as texts (default text forms).
Value ToJSONSafe(const Value& v);
// The value as a text-keyed map (keys of other kinds by their default text forms), one level.
bool CastToMap(const Value& v, Value::Map& out);
// The value as a 64-bit signed integer, 0 when it has none.
int64_t SafeLong(const Value& v);
// The JSON text a template ending in a JSON encoding returned, or the empty text.
std::string EvalResultText(const std::vector<Value>& values);

// JSON values in and out: integer literals stay exact integers (also beyond 2^53), other numbers
// are 64-bit floating-point; objects become text-keyed maps.
Value FromJson(const json::Value& v);
// A JSON text the server answered, read within the answer bounds (json::ParseAnswer).
Result<Value> ParseJson(std::string_view text);
// JSON text with object keys in ascending order; non-finite numbers are refused.
Result<std::string> ToJsonText(const Value& v);
// The value as a JSON value of the API layer (for answers).
Result<json::Value> ToJsonValue(const Value& v);

}  // namespace vorn::tarantool
