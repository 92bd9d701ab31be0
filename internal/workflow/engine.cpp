#include "internal/workflow/engine.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <vector>

#include "internal/common/utils/iso8601.hpp"
#include "internal/context/runtime/store.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/gateway/conditions.hpp"
#include "internal/workflow/gateway/graph.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow {

namespace {

constexpr std::string_view kActivity = "RunScenario";

std::string Trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

const json::Value* Member(const json::Value* v, std::string_view key) {
  return v != nullptr && v->is_object() ? v->Find(key) : nullptr;
}

std::optional<std::string> TextOf(const json::Value* v, std::string_view key) {
  const json::Value* m = Member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->text();
}

std::string Join(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i > 0 ? " " : "") + v[i];
  return out + "]";
}

// Waits for `d` or until the run is stopped.
Status Sleep(const CallContext& ctx, std::chrono::nanoseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  if (cv.wait_for(lk, ctx.StopToken(), d, [] { return false; }) || ctx.Stopped()) {
    return Fail(durable::kErrCanceled);
  }
  return {};
}

// The engine's own timer step: waits for the node's ISO 8601 "duration" or until the run is
// stopped.
Result<StepResult> TimerStep(const Step& step, log::Logger& log) {
  const json::Value* props = step.properties;
  if (props == nullptr) return Failf("TIMER node {}: properties required", step.node_id);
  if (!props->is_object())
    return Failf("TIMER node {}: properties are not an object", step.node_id);
  auto duration = TextOf(props, "duration");
  if (!duration || duration->empty()) {
    return Failf("TIMER node {}: duration is required (ISO-8601, e.g. PT10S)", step.node_id);
  }
  auto span = common::ParseISO8601(*duration);
  if (!span) return FailWrap(fmt::format("TIMER node {}", step.node_id), span.error());
  log.Info("timer wait", {log::F("node", step.node_id), log::F("duration", *duration)});
  VORN_TRY(Sleep(step.ctx, *span));
  return StepResult{};
}

// The step kinds the walk knows, and whether their nodes must carry properties.
constexpr std::pair<std::string_view, bool> kStepKinds[] = {
    {"REST", true},         {"TIMER", true},        {"SCRIPT", true},       {"SEND_SQL", true},
    {"READ_MESSAGE", true}, {"SEND_MESSAGE", true}, {"SUB_PROCESS", false}, {"SUB_SCENARIO", false},
};

const std::pair<std::string_view, bool>* StepKind(std::string_view type) {
  for (const auto& k : kStepKinds) {
    if (k.first == type) return &k;
  }
  return nullptr;
}

}  // namespace

std::string EncodeRunInput(const ScenarioRunInput& in) {
  return fmt::format(R"({{"ScenarioID":{},"Scheduled":{}}})", in.scenario_id, in.scheduled);
}

Result<ScenarioRunInput> DecodeRunInput(std::string_view text) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(text));
  const json::Value* id = Member(&v, "ScenarioID");
  const json::Value* sch = Member(&v, "Scheduled");
  if (id == nullptr || !id->is_number() || sch == nullptr || !sch->is_bool()) {
    return Fail("invalid scenario run input");
  }
  ScenarioRunInput in;
  in.scenario_id = std::stoll(id->text());
  in.scheduled = sch->bool_value();
  return in;
}

std::string InstanceID(int64_t scenario_id) { return fmt::format("scenario-{}", scenario_id); }

// The run lock of each scenario: runs of one scenario one after the other. A run waiting for it
// gives up when it is stopped.
struct ScenarioEngine::RunLocks {
  std::mutex mu;
  std::map<int64_t, std::shared_ptr<std::timed_mutex>> locks;

  std::shared_ptr<std::timed_mutex> Of(int64_t id) {
    std::lock_guard lk(mu);
    auto& l = locks[id];
    if (!l) l = std::make_shared<std::timed_mutex>();
    return l;
  }
};

ScenarioEngine::ScenarioEngine(std::unique_ptr<durable::Orchestrator> orch, Activities activities,
                               log::Logger& log)
    : orch_(std::move(orch)),
      acts_(std::move(activities)),
      log_(log),
      locks_(std::make_unique<RunLocks>()) {}

ScenarioEngine::~ScenarioEngine() { Stop(); }

Result<std::shared_ptr<ScenarioEngine>> ScenarioEngine::New(std::shared_ptr<sql::Database> db,
                                                            Activities activities, log::Logger& log,
                                                            durable::Options opts) {
  VORN_ASSIGN_OR_RETURN(auto orch, durable::Orchestrator::Open(std::move(db), opts));
  std::shared_ptr<ScenarioEngine> e(
      new ScenarioEngine(std::move(orch), std::move(activities), log));
  ScenarioEngine* self = e.get();
  if (!e->acts_.steps.contains("TIMER")) {
    e->acts_.steps.emplace("TIMER",
                           [self](const Step& step) { return TimerStep(step, self->log_); });
  }
  auto st = e->orch_->RegisterActivity(
      std::string(kActivity),
      [self](std::stop_token stop, const std::string& input) -> Result<int64_t> {
        VORN_ASSIGN_OR_RETURN(ScenarioRunInput in, DecodeRunInput(input));
        return self->RunScenario(CallContext(std::move(stop)), in);
      });
  if (!st) return FailWrap("register activities", st.error());
  return e;
}

Status ScenarioEngine::Start() {
  std::optional<Error> recovery;
  VORN_TRY(orch_->Start([&](const std::vector<durable::InstanceInfo>& abandoned) {
    log_.Warn("scenario runs abandoned at start-up",
              {log::F("count", static_cast<int64_t>(abandoned.size()))});
    // Their launch rows stay "STARTED" otherwise; no run goes on now.
    if (acts_.runs && acts_.runs->Configured()) {
      if (auto n = acts_.runs->CompleteAbandoned(CallContext()); !n) recovery = n.error();
    }
  }));
  if (recovery) log_.Warn("scenario launch history", {log::Err(*recovery)});
  return {};
}

void ScenarioEngine::Stop() { orch_->Stop(); }

void ScenarioEngine::SetStore(std::shared_ptr<context::runtime::Store> store) {
  acts_.store = std::move(store);
}

context::runtime::Variables ScenarioEngine::EvalVars(int64_t scenario_id) const {
  if (!acts_.store) return {};
  auto vars = acts_.store->GetContextMap(scenario_id);
  return gateway::FlattenVarsForEval(vars ? &*vars : nullptr);
}

Status ScenarioEngine::Deploy(const CallContext&, const contextapi::DeployScenarioRequest&) {
  return {};
}

Status ScenarioEngine::OnScenarioStarted(const CallContext&, int64_t scenario_id, bool scheduled,
                                         const std::string&, context::workflow::RunBegins begins) {
  const std::string id = InstanceID(scenario_id);
  // Held across the creation so that the run, which takes `begins` under it, finds it.
  std::lock_guard lk(mu_);
  VORN_ASSIGN_OR_RETURN(auto h,
                        orch_->Create(id, kActivity, EncodeRunInput({scenario_id, scheduled})));
  runs_[scenario_id] = h;
  if (begins) {
    begins_[scenario_id] = std::move(begins);
  } else {
    begins_.erase(scenario_id);
  }
  log_.Info("scenario workflow started",
            {log::F("scenarioId", scenario_id), log::F("instanceId", id)});
  return {};
}

Status ScenarioEngine::OnScenarioStopped(const CallContext&, int64_t scenario_id) {
  durable::InstanceHandle h;
  {
    std::lock_guard lk(mu_);
    auto it = runs_.find(scenario_id);
    if (it == runs_.end()) return {};
    h = it->second;
    runs_.erase(it);
  }
  auto st = orch_->Cancel(h);
  if (!st && !st.error().Is(durable::kErrInstanceFinished)) {
    log_.Warn("cancel workflow", {log::F("scenarioId", scenario_id), log::Err(st.error())});
    return st;
  }
  return {};
}

Result<bool> ScenarioEngine::HasUnfinishedRun(const CallContext&, int64_t scenario_id) {
  {
    std::lock_guard lk(mu_);
    if (auto it = executing_.find(scenario_id); it != executing_.end() && it->second > 0) {
      return true;
    }
  }
  VORN_ASSIGN_OR_RETURN(auto found, orch_->FindUnfinished(InstanceID(scenario_id)));
  return found.has_value();
}

// One run of a scenario: what every branch of its walk shares.
class ScenarioEngine::Run {
 public:
  Run(ScenarioEngine& engine, int64_t sid, std::string raw)
      : engine_(engine), sid_(sid), raw_(std::move(raw)) {}

  ScenarioEngine& engine() { return engine_; }
  int64_t sid() const { return sid_; }
  std::string_view raw() const { return raw_; }
  void AddSent(int64_t n) { sent_ += n; }
  int64_t sent() const { return sent_; }

 private:
  ScenarioEngine& engine_;
  const int64_t sid_;
  const std::string raw_;
  std::atomic<int64_t> sent_ = 0;
};

// One path of the walk: from a node along its edges until the path ends, as a loop (a path of
// any length, a gateway loop of any number of passes, takes no stack).
class ScenarioEngine::Walker final : public StepRun {
 public:
  Walker(Run& run, CallContext ctx) : run_(run), ctx_(std::move(ctx)) {}

  // The walk of a document: from each entry node in turn; the first error stops.
  Status Document(const gateway::Graph& g) {
    for (const auto& entry : g.EntryNodeUUIDs()) VORN_TRY(Path(g, entry));
    return {};
  }

  std::string_view RawDocument() const override { return run_.raw(); }
  Status WalkSubProcess(const CallContext& ctx, const gateway::Graph& sub) override {
    Walker inner(run_, ctx);
    return inner.Document(sub);
  }
  ScenarioRunner& Runner() override { return run_.engine(); }

 private:
  log::Logger& Log() { return run_.engine().log_; }

  Status Path(const gateway::Graph& g, std::string cur) {
    const int64_t sid = run_.sid();
    for (;;) {
      if (ctx_.Stopped()) return Fail(durable::kErrCanceled);
      const json::Value* node = g.NodeByUUID(cur);
      if (node == nullptr && !Trim(cur).empty()) {
        Log().Error("BPMN node not found for uuid (check edges targetRef vs node.uuid)",
                    {log::F("scenarioId", sid), log::F("uuid", cur)});
        return Failf("BPMN node {} not found in scenario {}", cur, sid);
      }
      if (node != nullptr) {
        const std::string nid = gateway::NodeID(*node);
        const auto type = gateway::NodeType(*node);
        if (!type) {
          Log().Warn("scenario node has no type", {log::F("uuid", nid)});
        } else if (type->ends_with("_GATEWAY") && IsGateway(*type)) {
          VORN_ASSIGN_OR_RETURN(auto next, Gateway(g, *node, *type, nid, cur));
          if (!next) return {};
          cur = std::move(*next);
          continue;
        } else if (const auto& steps = run_.engine().acts_.steps;
                   StepKind(*type) != nullptr || steps.contains(*type)) {
          VORN_TRY(Execute(g, *node, *type, nid));
        } else {
          Log().Warn("scenario step skipped (unsupported node type)",
                     {log::F("uuid", nid), log::F("type", *type)});
        }
      }
      const auto next = g.OutgoingTargets(cur);
      Log().Info("scenario graph transition",
                 {log::F("scenarioId", sid), log::F("fromNode", cur),
                  log::F("outgoingCount", static_cast<int64_t>(next.size())),
                  log::F("nextNodes", Join(next))});
      if (next.empty()) return {};
      if (next.size() > 1) {
        return Failf("node {}: {} outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)",
                     cur, next.size());
      }
      cur = next.front();
    }
  }

  static bool IsGateway(std::string_view type) {
    return type == "PARALLEL_GATEWAY" || type == "EXCLUSIVE_GATEWAY" || type == "INCLUSIVE_GATEWAY";
  }

  Status Execute(const gateway::Graph& g, const json::Value& node, const std::string& type,
                 const std::string& nid) {
    const json::Value* props = Member(&node, "properties");
    if (props != nullptr && props->is_null()) props = nullptr;
    const auto* kind = StepKind(type);
    if (kind != nullptr && kind->second && props == nullptr) {
      return Failf("{} node {}: properties required", type, nid);
    }
    const auto& steps = run_.engine().acts_.steps;
    auto it = steps.find(type);
    if (it == steps.end() || !it->second) return Failf("{} executor is not configured", type);
    VORN_ASSIGN_OR_RETURN(StepResult r,
                          it->second(Step{ctx_, run_.sid(), node, nid, type, props, g, *this}));
    run_.AddSent(r.sent);
    return {};
  }

  // Where the path goes after a gateway: one node, or nowhere (the path ended, or went on in
  // the branches of a fork, which have finished).
  Result<std::optional<std::string>> Gateway(const gateway::Graph& g, const json::Value& node,
                                             const std::string& type, const std::string& nid,
                                             const std::string& cur) {
    if (type != "EXCLUSIVE_GATEWAY") {
      return Failf("{} node {}: this step kind cannot run yet", type, nid);
    }
    // The gateway goes on itself: along its one edge, or along the edge its conditions choose.
    // Arriving paths merge without waiting.
    const auto& edges = g.OutgoingEdges(cur);
    if (edges.empty()) return std::nullopt;
    if (edges.size() == 1) return edges.front().target_uuid;
    const auto vars = run_.engine().EvalVars(run_.sid());
    auto chosen =
        gateway::ChooseExclusiveOutgoing(edges, vars, gateway::GatewayDefaultTarget(node));
    if (!chosen) {
      return FailWrap(g.IncomingSources(cur).size() > 1 ? fmt::format("gateway {}", nid)
                                                        : fmt::format("EXCLUSIVE_GATEWAY {}", nid),
                      chosen.error());
    }
    return *chosen;
  }

  Run& run_;
  CallContext ctx_;
};

Result<int64_t> ScenarioEngine::RunScenario(const CallContext& parent, const ScenarioRunInput& in) {
  const int64_t sid = in.scenario_id;
  {
    std::lock_guard lk(mu_);
    ++executing_[sid];
  }
  struct Leave {
    ScenarioEngine* e;
    int64_t sid;
    ~Leave() {
      std::lock_guard lk(e->mu_);
      if (--e->executing_[sid] == 0) e->executing_.erase(sid);
    }
  } leave{this, sid};

  // The run lock; a run stopped while it waits never begins.
  auto lock = locks_->Of(sid);
  while (!lock->try_lock_for(std::chrono::milliseconds(50))) {
    if (parent.Stopped()) return Fail(durable::kErrCanceled);
  }
  std::unique_lock<std::timed_mutex> held(*lock, std::adopt_lock);
  if (parent.Stopped()) return Fail(durable::kErrCanceled);
  context::workflow::RunBegins begins;
  {
    std::lock_guard lk(mu_);
    if (auto it = begins_.find(sid); it != begins_.end()) {
      begins = std::move(it->second);
      begins_.erase(it);
    }
  }
  if (begins) begins();

  if (!acts_.repo) return Fail("scenario repository is not configured");
  VORN_ASSIGN_OR_RETURN(auto row, acts_.repo->FindScenarioByID(sid));
  if (!row) return Failf("scenario {} not found", sid);

  // A nested run takes its parent's launch type, and passes it on.
  const bool scheduled =
      parent.Value(kParentScheduledKey) ? *parent.Value(kParentScheduledKey) : in.scheduled;
  const CallContext ctx = parent.WithValue(kParentScheduledKey, scheduled);

  int64_t launch = 0;
  if (acts_.runs && acts_.runs->Configured()) {
    VORN_ASSIGN_OR_RETURN(launch, acts_.runs->InsertStart(ctx, sid, row->Name, scheduled));
  }
  Run run(*this, sid, row->BpmnProcess.value_or(""));
  Status outcome = [&]() -> Status {
    VORN_ASSIGN_OR_RETURN(auto graph, gateway::Graph::ParseScenarioSchema(row->BpmnProcess));
    if (!graph || !graph->HasNodes()) return {};
    log_.Info("RunScenario BPMN graph",
              {log::F("scenarioId", sid), log::F("entryNodes", Join(graph->EntryNodeUUIDs())),
               log::F("edgeCount", static_cast<int64_t>(graph->EdgeCount()))});
    Walker walker(run, ctx);
    return walker.Document(*graph);
  }();

  if (launch != 0) {
    std::string_view state = history::kStateDone;
    if (!outcome) {
      state = outcome.error().Is(durable::kErrCanceled) ? history::kStateCanceled
                                                        : history::kStateError;
    }
    if (auto st = acts_.runs->Complete(CallContext(), launch, state); !st) {
      log_.Warn("scenario launch history", {log::F("runId", launch), log::Err(st.error())});
    }
  }
  if (!outcome) return Fail(outcome.error());
  return run.sent();
}

}  // namespace vorn::workflow
