// YAML documents as JSON values: reading YAML text (JSON text among it) into a json::Value, and
// writing a json::Value as YAML text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::yamljson {

struct ReadLimits {
  // Nesting of mappings and sequences, aliases followed.
  std::size_t max_depth = 256;
  // Values of the result, every alias counted as often as it is used (a document of nested
  // aliases cannot grow past this).
  std::size_t max_values = 1'000'000;
  // Bytes of the result's texts (scalars and keys), every alias counted as often as it is used:
  // a few aliases of one long text cannot grow past this either.
  std::size_t max_bytes = 64u << 20;
};

// Reads the first document of the text. Plain scalars resolve as in YAML 1.2's core schema (null,
// booleans, integers, floats, else text); quoted and block scalars are text; aliases are copied
// in; "<<" merge keys add the members of the mapping (or mappings) they name that the mapping
// lacks. Keys must be scalars. Errors: "yaml: line N: ..." from the reader, "yaml: line N: a
// mapping key must be a scalar", "yaml: nesting deeper than N levels", "yaml: more than N values
// once aliases are expanded", "yaml: more than N MiB of text once aliases are expanded".
Result<json::Value> Read(std::string_view text, const ReadLimits& limits = {});

// Block-style YAML of the value: every string double-quoted, keys plain where that reads back
// as the same text, numbers as written.
std::string Write(const json::Value& v);

}  // namespace vorn::yamljson
