#include "internal/workflow/placeholders.hpp"

#include <cmath>
#include <cstdlib>

#include "internal/core/service/rest/common/request_texts.hpp"
#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::workflow {

namespace {

bool IsIntegerText(const std::string& s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Integers stay exactly as written; a fraction or exponent form becomes the shortest text that
// reads back as the same double ("3.0" -> "3", "1.50" -> "1.5", "1e3" -> "1000").
std::string ShortestNumber(const std::string& s) {
  if (IsIntegerText(s)) return s;
  double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return s;
  auto out = json::FormatFloat64(d);
  return out ? *out : s;
}

json::Value WithShortestNumbers(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNumber:
      return json::Value::Number(ShortestNumber(v.text()));
    case json::Kind::kArray: {
      json::Value::Array items;
      items.reserve(v.array().size());
      for (const auto& item : v.array()) items.push_back(WithShortestNumbers(item));
      return json::Value::MakeArray(std::move(items));
    }
    case json::Kind::kObject: {
      json::Value::Object members;
      members.reserve(v.object().size());
      for (const auto& m : v.object()) members.push_back({m.key, WithShortestNumbers(m.value)});
      return json::Value::MakeObject(std::move(members));
    }
    default:
      return v;
  }
}

}  // namespace

Result<std::string> ReplacePercentBraces(std::string_view text, const TextVariables& vars,
                                         size_t max_bytes) {
  return text::FillPlaceholders(
      text, text::PercentBraces(text),
      [&](std::string_view name) -> const std::string* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : &it->second;
      },
      max_bytes);
}

std::string VariableJSON(const json::Value& v) {
  return json::Serialize(WithShortestNumbers(v), json::KeyOrder::kSortedDeep);
}

TextVariables VariablesToStringMap(const context::runtime::Variables& vars) {
  TextVariables out;
  for (const auto& [name, value] : vars) {
    if (value.is_null()) continue;
    out.emplace(name, value.is_string() ? value.text() : VariableJSON(value));
  }
  return out;
}

Result<std::string> SubstitutePercentBracesJSONLiterals(std::string_view text,
                                                        const context::runtime::Variables& vars,
                                                        size_t max_bytes) {
  // Each variable named is written once, when its first placeholder is met.
  TextVariables literals;
  return text::FillPlaceholders(
      text, text::PercentBraces(text),
      [&](std::string_view name) -> const std::string* {
        if (auto it = literals.find(name); it != literals.end()) return &it->second;
        auto v = vars.find(std::string(name));
        if (v == vars.end() || v->second.is_null()) return nullptr;
        return &literals.emplace(std::string(name), VariableJSON(v->second)).first->second;
      },
      max_bytes);
}

Status ApplyPercentBracesToHTTPRequest(models::HttpRequestDto* request, const TextVariables& vars) {
  if (request == nullptr || vars.empty()) return {};
  return core::rest::RewriteRequestTexts(
      *request,
      [&](const std::string& s, size_t max_bytes) {
        return ReplacePercentBraces(s, vars, max_bytes);
      },
      core::rest::kMaxRequestBody);
}

std::string NormalizePropertyRef(std::string_view ref) {
  std::string_view t = text::TrimSpace(ref);
  if (t.size() >= 3 && t.substr(0, 2) == "%{" && t.back() == '}') {
    return std::string(text::TrimSpace(t.substr(2, t.size() - 3)));
  }
  return std::string(t);
}

}  // namespace vorn::workflow
