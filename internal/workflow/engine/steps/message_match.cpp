#include "internal/workflow/engine/steps/message_match.hpp"

#include <re2/re2.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {

namespace {

// The name of a leaf "%{name}" (blanks allowed around the leaf and the name), or nothing.
std::optional<std::string> PlaceholderLeaf(std::string_view leaf) {
  std::string_view s = text::TrimSpace(leaf);
  if (s.size() < 4 || s.substr(0, 2) != "%{" || s.back() != '}') return std::nullopt;
  std::string_view inner = s.substr(2, s.size() - 3);
  if (inner.find('}') != std::string_view::npos) return std::nullopt;
  std::string_view name = text::TrimSpace(inner);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Numbers as double-precision values, the way a decoded JSON body holds them.
json::Value AsDecoded(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNumber: {
      double d = std::strtod(v.text().c_str(), nullptr);
      auto text = json::FormatFloat64(d);
      if (!text) return v;  // out of range: keep the text as written
      return json::Value::Number(*text);
    }
    case json::Kind::kArray: {
      json::Value::Array items;
      items.reserve(v.array().size());
      for (const auto& e : v.array()) items.push_back(AsDecoded(e));
      return json::Value::MakeArray(std::move(items));
    }
    case json::Kind::kObject: {
      json::Value::Object members;
      members.reserve(v.object().size());
      for (const auto& m : v.object()) members.push_back({m.key, AsDecoded(m.value)});
      return json::Value::MakeObject(std::move(members));
    }
    default:
      return v;
  }
}

void ApplyRules(const json::Value& rule, const json::Value& body,
                context::runtime::Variables& target) {
  if (rule.is_object() && body.is_object()) {
    for (const auto& m : rule.object()) {
      if (const json::Value* b = body.Find(m.key)) ApplyRules(m.value, *b, target);
    }
  } else if (rule.is_array() && body.is_array()) {
    std::size_t n = std::min(rule.array().size(), body.array().size());
    for (std::size_t i = 0; i < n; ++i) ApplyRules(rule.array()[i], body.array()[i], target);
  } else if (rule.is_string()) {
    if (auto name = PlaceholderLeaf(rule.text())) target[*name] = AsDecoded(body);
  }
}

}  // namespace

std::string HeadersJSONString(const std::optional<Headers>& headers) {
  if (!headers || headers->empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : *headers) {
    if (!first) out.push_back(',');
    first = false;
    json::AppendQuoted(out, name);
    out.push_back(':');
    json::AppendQuoted(out, value);
  }
  out.push_back('}');
  return out;
}

Result<HeaderPattern> HeaderPattern::Compile(std::string_view expr) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(expr.data(), expr.size()), options);
  if (!re->ok()) return Fail("error parsing regexp: " + re->error());
  HeaderPattern p;
  p.re_ = std::move(re);
  return p;
}

bool HeaderPattern::Matches(std::string_view text) const {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool HeadersMatch(const HeaderPattern* pattern, const std::optional<Headers>& headers) {
  if (pattern == nullptr) return true;
  return pattern->Matches(HeadersJSONString(headers));
}

std::optional<std::size_t> FirstMatch(const HeaderPattern* pattern,
                                      const std::vector<Candidate>& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (HeadersMatch(pattern, candidates[i].headers)) return i;
  }
  return std::nullopt;
}

Status ApplyNestedBindingRules(std::string_view rules, std::string_view body,
                               context::runtime::Variables& target) {
  if (rules.empty() || body.empty()) return {};
  auto rule_doc = json::Parse(rules);
  if (!rule_doc) return FailWrap("bindingRules JSON", rule_doc.error());
  auto body_doc = json::ParseAnswer(body);
  if (!body_doc) return FailWrap("message body JSON", body_doc.error());
  ApplyRules(*rule_doc, *body_doc, target);
  return {};
}

json::Value AsDecodedJson(const json::Value& v) { return AsDecoded(v); }

Status MergeBindings(context::runtime::Store& store, int64_t scenario_id, std::string_view body,
                     std::string_view binding_rules) {
  context::runtime::Variables bound;
  if (!binding_rules.empty()) {
    VORN_TRY(ApplyNestedBindingRules(binding_rules, body, bound));
  }
  store.MergeVariables(scenario_id, bound);
  return {};
}

}  // namespace vorn::workflow::engine::steps
