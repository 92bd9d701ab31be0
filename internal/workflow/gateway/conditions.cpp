#include "internal/workflow/gateway/conditions.hpp"

#include <algorithm>

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/workflow/gateway/expr.hpp"
#include "internal/workflow/placeholders.hpp"

namespace vorn::workflow::gateway {

namespace {

constexpr std::string_view kNoBranch =
    "no branch matched (set conditionExpression on edges or defaultFlow on the gateway)";

std::string_view Trim(std::string_view s) { return text::TrimSpace(s); }

// Trimmed, without a leading byte-order mark.
std::string_view Normalize(std::string_view s) {
  s = Trim(s);
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s = Trim(s.substr(3));
  return s;
}

std::string_view DropSemicolon(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.back() == ';') s = Trim(s.substr(0, s.size() - 1));
  return s;
}

bool Conditioned(const OutgoingEdge& e) {
  return e.condition_expression && !Normalize(*e.condition_expression).empty();
}

bool LeadsTo(const std::vector<OutgoingEdge>& edges, const std::string& target) {
  return std::any_of(edges.begin(), edges.end(),
                     [&](const OutgoingEdge& e) { return e.target_uuid == target; });
}

}  // namespace

context::runtime::Variables FlattenVarsForEval(const context::runtime::Variables* vars) {
  context::runtime::Variables out;
  if (vars == nullptr) return out;
  out = *vars;
  for (const auto& [name, value] : *vars) {
    if (name.find('-') == std::string::npos) continue;
    std::string alias = name;
    std::replace(alias.begin(), alias.end(), '-', '_');
    out[alias] = value;
  }
  return out;
}

Result<bool> EvalConditionBool(std::string_view condition,
                               const context::runtime::Variables& vars) {
  std::string_view c = DropSemicolon(Normalize(condition));
  if (c.empty()) return true;
  VORN_ASSIGN_OR_RETURN(const std::string substituted,
                        SubstitutePercentBracesJSONLiterals(c, vars));
  c = DropSemicolon(substituted);
  if (c.empty() || text::EqualFold(c, "true")) return true;
  if (text::EqualFold(c, "false")) return false;
  Variables params;
  for (const auto& [name, value] : vars) params.emplace(name, Value::FromJson(value));
  VORN_ASSIGN_OR_RETURN(Value v, Evaluate(c, params));
  return Truth(v);
}

Result<std::string> ChooseExclusiveOutgoing(const std::vector<OutgoingEdge>& edges,
                                            const context::runtime::Variables& vars,
                                            const std::optional<std::string>& default_target) {
  if (edges.empty()) return Fail("no outgoing edges");
  for (const auto& e : edges) {
    if (!Conditioned(e)) continue;
    VORN_ASSIGN_OR_RETURN(bool ok, EvalConditionBool(Normalize(*e.condition_expression), vars));
    if (ok) return e.target_uuid;
  }
  for (const auto& e : edges) {
    if (!Conditioned(e)) return e.target_uuid;
  }
  if (default_target && LeadsTo(edges, *default_target)) return *default_target;
  return Fail(std::string(kNoBranch));
}

Result<std::vector<std::string>> ChooseInclusiveOutgoing(
    const std::vector<OutgoingEdge>& edges, const context::runtime::Variables& vars,
    const std::optional<std::string>& default_target) {
  if (edges.empty()) return Fail("no outgoing edges");
  std::vector<std::string> taken;
  for (const auto& e : edges) {
    bool take = true;
    if (Conditioned(e)) {
      VORN_ASSIGN_OR_RETURN(take, EvalConditionBool(Normalize(*e.condition_expression), vars));
    }
    if (take && std::find(taken.begin(), taken.end(), e.target_uuid) == taken.end()) {
      taken.push_back(e.target_uuid);
    }
  }
  if (!taken.empty()) return taken;
  if (default_target && LeadsTo(edges, *default_target)) {
    return std::vector<std::string>{*default_target};
  }
  return Fail(std::string(kNoBranch));
}

std::optional<std::string> GatewayDefaultTarget(const json::Value& node) {
  if (!node.is_object()) return std::nullopt;
  const json::Value* flow = node.Find("defaultFlow");
  if (flow == nullptr || !flow->is_object()) return std::nullopt;
  const json::Value* target = flow->Find("targetRef");
  if (target == nullptr || !target->is_string()) return std::nullopt;
  std::string_view t = Trim(target->text());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace vorn::workflow::gateway
