// Branch choice of exclusive and inclusive gateways: conditions on the outgoing edges, evaluated
// against the run's variables, with the gateway's default flow as the last resort.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/workflow/gateway/graph.hpp"

namespace vorn::json {
class Value;
}

namespace vorn::workflow::gateway {

// A copy of the variables where each name with "-" is also there with "_" in its place, so that
// order-id can be written order_id in a condition.
context::runtime::Variables FlattenVarsForEval(const context::runtime::Variables* vars);

// A condition's truth: blank, "true" (any case) or a lone ";" is true and "false" false without
// evaluation; placeholders become the variables' JSON literals; otherwise the condition
// language's value, made a boolean by its truth rules. Errors are the evaluator's.
Result<bool> EvalConditionBool(std::string_view condition, const context::runtime::Variables& vars);

// The first edge whose condition holds, else the first unconditioned edge, else the default
// target when an edge leads to it.
Result<std::string> ChooseExclusiveOutgoing(const std::vector<OutgoingEdge>& edges,
                                            const context::runtime::Variables& vars,
                                            const std::optional<std::string>& default_target);
// Every edge whose condition holds or that has none (each target once, in edge order), else the
// default target alone when an edge leads to it.
Result<std::vector<std::string>> ChooseInclusiveOutgoing(
    const std::vector<OutgoingEdge>& edges, const context::runtime::Variables& vars,
    const std::optional<std::string>& default_target);

// The gateway node's "defaultFlow" "targetRef", trimmed; none when absent or blank.
std::optional<std::string> GatewayDefaultTarget(const json::Value& node);

}  // namespace vorn::workflow::gateway
