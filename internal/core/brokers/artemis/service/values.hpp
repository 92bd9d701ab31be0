// Value helpers shared by the Artemis services: reading Artemis object names, numbers and texts
// out of decoded JSON values, case-insensitive matching, lookups in attribute maps, list
// normalising, page slicing and the optional "search" query value of every list route.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::artemis {

using Attributes = std::map<std::string, json::Value>;

// Trimmed; empty, "null" and "undefined" (any case) are absent.
std::optional<std::string> OptionalQueryValue(std::string_view raw);

// The key=value properties after the first ":" of an object name, quotes and escapes resolved.
std::map<std::string, std::string> ParseObjectName(std::string_view name);
std::string UnquoteObjectNameValue(std::string_view v);

// Whether `search` occurs in `s`, both lower-cased (empty search: always).
bool ContainsFold(std::string_view s, std::string_view search);

// A whole number from a decoded value: numbers cut toward zero, decimal texts read (clamped to the
// 64-bit range), anything else 0.
int64_t Int64FromAny(const json::Value* v);
// The same, absent where Int64FromAny would guess (null, other kinds, texts that are no integer
// or out of range).
std::optional<int64_t> AsInt64Ptr(const json::Value* v);
// A text value's copy; absent for other kinds.
std::optional<std::string> AsStringPtr(const json::Value* v);
// The value's text: a text unchanged, null and absent as "", numbers in their shortest form
// ("1e+06" from a million), booleans as true/false, lists and objects as their JSON text.
std::string ValueText(const json::Value* v);
// A boolean unchanged; a text "true" (any case) or exactly "1" is true; anything else false.
bool BoolRule(const json::Value* v);

// The first key the map holds exactly, else the first one it holds apart from letter case.
const json::Value* GetMapValue(const Attributes& m, const std::vector<std::string>& keys);

// A list's items as texts (ValueText); any other value gives an empty list.
std::vector<std::string> NormalizeStringList(const json::Value& v);

// One page of `items`: page below 1 is 1, size below 1 is 25; the page count is the total divided
// by the size, rounded up (0 for no items). The first index is computed with checked arithmetic;
// a page past the end is empty.
template <class T>
std::vector<T> Paginate(std::vector<T> items, int64_t page, int64_t size, int64_t& page_count) {
  if (size < 1) size = 25;
  if (page < 1) page = 1;
  const auto n = static_cast<int64_t>(items.size());
  page_count = core::utils::PageCount(n, size);
  const core::utils::PageRange r = core::utils::PageOf(n, page, size);
  return std::vector<T>(std::make_move_iterator(items.begin() + r.start),
                        std::make_move_iterator(items.begin() + r.start + r.count));
}

// A decoded value whose text (a text, or another value's JSON) is decoded as JSON within the
// answer bounds (json::ParseAnswer: the server's text is an answer of its own); nothing to
// decode (absent or empty text) gives nothing.
Result<std::optional<json::Value>> ParseJSONString(const json::Value* v);

}  // namespace vorn::artemis
