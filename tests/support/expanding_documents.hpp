// Test support: small documents that expand without bound when read naively, for the imports'
// bounds.
#pragma once

#include <algorithm>
#include <string>

namespace vorn::testing {

// YAML of `copies` aliases of one text of 1 MiB (a document of a little more than 1 MiB).
inline std::string AliasedTextYaml(int copies) {
  std::string out = "s: &s " + std::string(1u << 20, 'x') + "\nl: [";
  for (int i = 0; i < copies; ++i) out += i ? ", *s" : "*s";
  return out + "]\npaths: {}\n";
}

// An OpenAPI document of one operation, POST /x, whose body schema fans out: six schemas of 60
// properties, each property referring to the next schema (16 KB).
inline std::string FanOutSchemasYaml() {
  std::string out =
      "openapi: 3.0.1\ninfo: {title: fan}\npaths:\n  /x:\n    post:\n      operationId: x\n"
      "      requestBody:\n        content:\n          application/json:\n"
      "            schema: {$ref: '#/components/schemas/S0'}\ncomponents:\n  schemas:\n";
  for (int level = 0; level < 6; ++level) {
    out += "    S" + std::to_string(level) + ":\n      type: object\n      properties:\n";
    for (int p = 0; p < 60; ++p) {
      out += "        p" + std::to_string(p) + ": {$ref: '#/components/schemas/S" +
             std::to_string(std::min(level + 1, 5)) + "'}\n";
    }
  }
  return out;
}

}  // namespace vorn::testing
