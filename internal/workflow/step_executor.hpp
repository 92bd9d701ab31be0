// The seam between the scenario walk and the steps it runs. The walk looks each node's "type" up
// in a table of step executors and calls the one it finds with the node and its run; the step's
// error fails the path (and so the run), and its result says how many messages it sent.
//
// An executor is called on the thread of the branch that reached the node; branches of a fork run
// at the same time, so one executor serves concurrent calls. It observes the stop token of the
// context it is given (the run's, or its fork group's once a sibling failed) and returns soon once
// it fires, with an error that is or wraps kErrCanceled, so that the launch ends "CANCELED".
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::workflow {

namespace gateway {
class Graph;
}

// The input of a scenario run, stored with its workflow instance.
struct ScenarioRunInput {
  int64_t scenario_id = 0;
  bool scheduled = false;  // a schedule started the run, not a user
};

// What a nested run does with the child's run context while it holds the child's run lock, so
// that no other run of the child sees it half made: `begins` before the child's first step (in
// place of the emptying a launch of its own does), `succeeded` after a run that ended well.
struct NestedRun {
  int64_t parent = 0;  // the scenario whose step runs the child
  std::function<void()> begins;
  std::function<void()> succeeded;
};

// Runs a stored scenario as a whole run (its run lock, launch row, walk) inside the caller's
// activity, nested in the run of `nested.parent`; gives the number of messages it sent. A stop of
// the child's scenario stops it (the error is or wraps kErrCanceled); a wait for the child's run
// lock that could only end once this run has ended (another run holds the child and waits, itself
// or through its own children, for a scenario of this chain) fails with kErrRunCycle instead.
class ScenarioRunner {
 public:
  virtual ~ScenarioRunner() = default;
  virtual Result<int64_t> RunNested(const CallContext& ctx, const ScenarioRunInput& in,
                                    const NestedRun& nested) = 0;
};

inline const Error kErrRunCycle = Error::Sentinel("runs wait for each other");

// The launch type a run passes on to the runs it starts: a run whose context carries it takes it
// in place of its input's flag.
inline const ContextKey<bool> kParentScheduledKey{"parentScheduled"};

// What a step sees of the run it belongs to, beyond its node.
class StepRun {
 public:
  // The scenario's stored document as it was read for this run ("" when it had none).
  virtual std::string_view RawDocument() const = 0;
  // Walks `sub` (a sub-process's document, gateway::Graph::SubProcess) inside this run and on
  // this branch: from each of its entry nodes in turn, the first error stops. Joins and forks
  // inside it share the run's state; its sent messages count for the run.
  virtual Status WalkSubProcess(const CallContext& ctx, const gateway::Graph& sub) = 0;
  // Runs another scenario as a nested run (sub-scenarios).
  virtual ScenarioRunner& Runner() = 0;
  // Whether the step may write one more per-step log line now: a run writes a few a second at
  // most, and counts the others. Failures are written whatever it says.
  virtual bool StepLine() = 0;

 protected:
  ~StepRun() = default;
};

// One node to execute.
struct Step {
  const CallContext& ctx;  // the run's (or its branch's) context: stop token and values
  int64_t scenario_id;
  const json::Value& node;
  std::string_view node_id;       // the node's "uuid" as stored, "" when it has none
  std::string_view type;          // the node's "type", the key it was found under
  const json::Value* properties;  // the node's "properties", null when absent or null
  const gateway::Graph& graph;    // the document the node is in (a sub-process's, inside one)
  StepRun& run;
};

struct StepResult {
  int64_t sent = 0;  // messages the step sent
};

using StepExecutor = std::function<Result<StepResult>(const Step& step)>;

// Executors by node type, compared exactly ("REST", "SCRIPT", "SEND_SQL", "READ_MESSAGE",
// "SEND_MESSAGE", "SUB_PROCESS", "SUB_SCENARIO", "TIMER"). The walk itself refuses a step of a
// kind that reads properties when its node has none ("REST node <id>: properties required"), and
// fails a known step kind without an executor ("REST executor is not configured"). Gateways,
// "START", "PAUSE" and other types are the walk's own.
using StepExecutors = std::map<std::string, StepExecutor, std::less<>>;

// The step's properties read as the record of its kind: "<TYPE> node <id>: properties required"
// without any, "<TYPE> node <id>: <decoding error>" when they do not fit.
template <class T>
Result<T> ReadProperties(const Step& step, std::string_view record_name) {
  if (step.properties == nullptr) {
    return Failf("{} node {}: properties required", step.type, step.node_id);
  }
  T out;
  if (auto st = json::DecodeValue(*step.properties, out, record_name); !st) {
    return FailWrap(fmt::format("{} node {}", step.type, step.node_id), st.error());
  }
  return out;
}

}  // namespace vorn::workflow
