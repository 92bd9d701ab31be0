#include "internal/core/service/params/param_value.hpp"

#include <fmt/format.h>

#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::core::params {
namespace {

// A number kept as its text, as a JSON number or as a text holding a valid JSON number.
struct NumberText {
  std::string text;
};

Status FromJson(const json::Value& v, NumberText& out, json::DecodeContext& ctx) {
  if (v.is_null()) return {};
  if (v.is_number()) {
    out.text = v.text();
    return {};
  }
  if (v.is_string()) {
    auto n = json::Parse(v.text());
    if (n && n->is_number()) {
      out.text = v.text();
    } else {
      ctx.Save(Error(fmt::format("json: invalid number literal, trying to unmarshal {} into Number",
                                 Quote(json::Quoted(v.text())))));
    }
    return {};
  }
  ctx.Mismatch(v);
  return {};
}

}  // namespace

// Found by the decoder through the record's namespace.
Status FromJson(const json::Value& v, ParamValueRaw& out, json::DecodeContext& ctx);

Status FromJson(const json::Value& v, ParamValueRaw& out, json::DecodeContext& ctx) {
  static constexpr std::string_view kNames[] = {
      "type", "value", "format",    "length", "min",        "max",
      "from", "to",    "precision", "scale",  "dictionary", "pattern",
  };
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  constexpr std::string_view kRecord = "paramValueRaw";
  NumberText from, to;
  for (const json::Member& m : v.object()) {
    switch (json::MatchName(m.key, kNames, 12)) {
      case 0:
        VORN_TRY(ctx.Field(kRecord, "type", "string", m.value, out.type));
        break;
      case 1:
        VORN_TRY(ctx.Field(kRecord, "value", "string", m.value, out.value));
        break;
      case 2:
        VORN_TRY(ctx.Field(kRecord, "format", "string", m.value, out.format));
        break;
      case 3:
        VORN_TRY(ctx.Field(kRecord, "length", "int", m.value, out.length));
        break;
      case 4:
        VORN_TRY(ctx.Field(kRecord, "min", "string", m.value, out.min));
        break;
      case 5:
        VORN_TRY(ctx.Field(kRecord, "max", "string", m.value, out.max));
        break;
      case 6:
        VORN_TRY(ctx.Field(kRecord, "from", "json.Number", m.value, from));
        break;
      case 7:
        VORN_TRY(ctx.Field(kRecord, "to", "json.Number", m.value, to));
        break;
      case 8:
        VORN_TRY(ctx.Field(kRecord, "precision", "int", m.value, out.precision));
        break;
      case 9:
        VORN_TRY(ctx.Field(kRecord, "scale", "int", m.value, out.scale));
        break;
      case 10:
        VORN_TRY(ctx.Field(kRecord, "dictionary", "[]string", m.value, out.dictionary));
        break;
      case 11:
        VORN_TRY(ctx.Field(kRecord, "pattern", "string", m.value, out.pattern));
        break;
      default:
        break;
    }
  }
  out.from = from.text;
  out.to = to.text;
  return {};
}

Result<ParamValueRaw> DecodeParamValue(std::string_view raw) {
  ParamValueRaw out;
  VORN_TRY(json::Decode(raw, out, "params.paramValueRaw"));
  return out;
}

}  // namespace vorn::core::params
