// Avro's binary encoding of a value written as JSON, by its schema's JSON text: records (a field
// left out takes its default), enums, arrays, maps, unions, fixed, bytes and the primitives, a
// logical type as its underlying type. A union takes Avro's JSON form of a branch
// ({"name": value}; null as itself) or a plain value, encoded by the first branch it fits. Bytes
// and fixed are strings whose characters are the bytes (U+0000 to U+00FF), as in Avro's JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::kafka::messages {

// The encoding, at most `max_bytes` long; the reason (naming the place in the value) when the
// schema is not one, the value does not fit it, or the encoding would be longer.
Result<std::string> AvroEncode(std::string_view schema, std::string_view value, size_t max_bytes);

}  // namespace vorn::kafka::messages
