#include "internal/core/service/params/param_value.hpp"

#include <fmt/format.h>

#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_record.hpp"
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
  NumberText from, to;
  VORN_TRY(json::ReadRecord(v, out, ctx, "paramValueRaw", [&](auto& f, ParamValueRaw& r) {
    f("type", "string", r.type);
    f("value", "string", r.value);
    f("format", "string", r.format);
    f("length", "int", r.length);
    f("min", "string", r.min);
    f("max", "string", r.max);
    f("from", "json.Number", from);
    f("to", "json.Number", to);
    f("precision", "int", r.precision);
    f("scale", "int", r.scale);
    f("dictionary", "[]string", r.dictionary);
    f("pattern", "string", r.pattern);
  }));
  if (v.is_object()) {
    out.from = from.text;
    out.to = to.text;
  }
  return {};
}

Result<ParamValueRaw> DecodeParamValue(std::string_view raw) {
  ParamValueRaw out;
  VORN_TRY(json::Decode(raw, out, "params.paramValueRaw"));
  return out;
}

}  // namespace vorn::core::params
