// The JSON layer's types by name, and the declarations of one broker record's JSON reading and
// writing (defined with record_json.hpp).
#pragma once

#include "internal/platform/base/error.hpp"

namespace vorn::json {
class Value;
class Writer;
class DecodeContext;
}  // namespace vorn::json

#define VORN_BROKER_JSON(Type)                                                \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx); \
  Status ToJson(json::Writer& w, const Type& v)
