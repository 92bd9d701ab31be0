// Flat JSON objects of texts (and of text lists) as the stored map columns and sealed property
// maps hold them: written with keys in ascending byte order, read with the JSON reader's errors.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::json {

using StringMap = std::map<std::string, std::string>;
using StringListMap = std::map<std::string, std::vector<std::string>>;

std::string WriteStringMap(const StringMap& m);
std::string WriteStringListMap(const StringListMap& m);

// A JSON object whose members are texts; "null" gives no map. A member whose value is null reads as
// the empty text.
Result<std::optional<StringMap>> ReadStringMap(std::string_view text);
// A JSON object whose members are lists of texts (or null); "null" gives no map.
Result<std::optional<StringListMap>> ReadStringListMap(std::string_view text);
// The text members `names` of a JSON object, matched exactly or else without regard to ASCII case;
// other members are ignored, missing or null ones are left out. A named member that is not a text
// fails.
Result<StringMap> ReadStringMembers(std::string_view text,
                                    std::initializer_list<std::string_view> names);

}  // namespace vorn::json
