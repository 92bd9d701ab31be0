#include "internal/workflow/engine.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "internal/common/utils/iso8601.hpp"
#include "internal/context/runtime/store.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/branch_pool.hpp"
#include "internal/workflow/gateway/conditions.hpp"
#include "internal/workflow/gateway/graph.hpp"
#include "internal/workflow/gateway/parallel.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow {

namespace {

constexpr std::string_view kActivity = "RunScenario";
constexpr std::string_view kParallel = "PARALLEL_GATEWAY";
constexpr std::string_view kExclusive = "EXCLUSIVE_GATEWAY";
constexpr std::string_view kInclusive = "INCLUSIVE_GATEWAY";

// Per-step log lines (timer waits, transitions, the steps' own) a run writes in a second, at most;
// the rest are counted and the count written with the run's end.
constexpr int kStepLinesPerSecond = 20;
// How often a run's launch row records, at most, that the run still goes on.
constexpr auto kSeenEvery = std::chrono::seconds(1);

std::string Trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

using gateway::Member;
using gateway::TextOf;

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
    return Fail(kErrCanceled);
  }
  return {};
}

// The engine's own timer step: waits for the node's "duration" (ISO 8601 or a short form such as
// "2s") or until the run is stopped.
Result<StepResult> TimerStep(const Step& step, log::Logger& log) {
  const json::Value* props = step.properties;
  if (props == nullptr) return Failf("TIMER node {}: properties required", step.node_id);
  if (!props->is_object())
    return Failf("TIMER node {}: properties are not an object", step.node_id);
  auto duration = TextOf(props, "duration");
  if (!duration || duration->empty()) {
    return Failf("TIMER node {}: duration is required (ISO-8601, e.g. PT10S)", step.node_id);
  }
  auto span = common::ParseDurationText(*duration);
  if (!span) return FailWrap(fmt::format("TIMER node {}", step.node_id), span.error());
  if (step.run.StepLine()) {
    log.Info("timer wait", {log::F("node", step.node_id), log::F("duration", *duration)});
  }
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
      locks_(std::make_unique<RunLocks>()),
      branches_(std::make_unique<BranchPool>()) {}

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
      auto rows = acts_.runs->CompleteAbandoned(CallContext());
      if (!rows) {
        recovery = rows.error();
        return;
      }
      // Each failed as any run does: logged and told.
      for (const auto& r : *rows) {
        const std::string name = Trim(r.scenario_name.value_or(""));
        const std::string reason = r.error_message.value_or("");
        log_.Error("scenario run failed",
                   {log::F("scenarioId", r.scenario_id), log::F("scenarioName", name),
                    log::F("runId", r.id), log::F("error", reason)});
        if (acts_.on_failure) acts_.on_failure(r.scenario_id, name, reason);
      }
    }
  }));
  if (recovery) log_.Warn("scenario launch history", {log::Err(*recovery)});
  return {};
}

void ScenarioEngine::Stop() { orch_->Stop(); }

context::runtime::Variables ScenarioEngine::EvalVars(int64_t scenario_id) const {
  if (!acts_.store) return {};
  auto vars = acts_.store->GetContextMap(scenario_id);
  return gateway::FlattenVarsForEval(vars ? &*vars : nullptr);
}

Status ScenarioEngine::Deploy(const CallContext&, const contextapi::DeployScenarioRequest&) {
  return {};
}

Status ScenarioEngine::OnScenarioStarted(const CallContext& ctx, int64_t scenario_id,
                                         bool scheduled, const std::string&,
                                         context::workflow::RunBegins begins) {
  const std::string id = InstanceID(scenario_id);
  // Held across the creation and the launch row so that the run, which takes them under it,
  // finds them.
  std::lock_guard lk(mu_);
  auto h = orch_->Create(id, kActivity, EncodeRunInput({scenario_id, scheduled}));
  if (!h) {
    if (!h.error().Is(durable::kErrInstanceExists)) return Fail(h.error());
    const auto running = launches_.find(scenario_id);
    return Fail(Error::WrapWith(
        context::workflow::kErrAlreadyRunning,
        running != launches_.end() && running->second != 0
            ? fmt::format("scenario is already running (launch {})", running->second)
            : fmt::format("scenario is already running (instance {})", id)));
  }
  // The launch is in the history before it is answered: a process that ends now leaves it there,
  // and the recovery completes it.
  Accepted accepted{std::move(begins)};
  if (acts_.runs && acts_.runs->Configured()) {
    std::string name;
    if (acts_.repo) {
      if (auto row = acts_.repo->FindScenarioByID(scenario_id); row && *row) name = (*row)->Name;
    }
    auto launch = acts_.runs->InsertStart(ctx, scenario_id, name, scheduled);
    if (!launch) {
      (void)orch_->Cancel(*h);
      return FailWrap("scenario launch history", launch.error());
    }
    accepted.launch = *launch;
  }
  runs_[scenario_id] = *h;
  launches_[scenario_id] = accepted.launch;
  accepted_[scenario_id] = std::move(accepted);
  log_.Info("scenario workflow started",
            {log::F("scenarioId", scenario_id), log::F("instanceId", id)});
  return {};
}

Status ScenarioEngine::OnScenarioStopped(const CallContext& ctx, int64_t scenario_id) {
  std::optional<durable::InstanceHandle> h;
  int64_t not_begun = 0;  // the launch row of a launch whose run has not begun
  {
    std::lock_guard lk(mu_);
    // Its runs inside other runs.
    for (auto [it, end] = nested_.equal_range(scenario_id); it != end; ++it) {
      it->second->request_stop();
    }
    if (auto it = runs_.find(scenario_id); it != runs_.end()) {
      h = it->second;
      runs_.erase(it);
    }
    if (auto it = accepted_.find(scenario_id); it != accepted_.end() && !it->second.stopped) {
      it->second.stopped = true;
      not_begun = it->second.launch;
    }
  }
  if (not_begun != 0) {
    if (auto st = acts_.runs->Complete(ctx, not_begun, history::kStateCanceled); !st) {
      log_.Warn("scenario launch history", {log::F("runId", not_begun), log::Err(st.error())});
    }
  }
  if (!h) return {};
  auto st = orch_->Cancel(*h);
  if (!st && !st.error().Is(durable::kErrInstanceFinished)) {
    log_.Warn("cancel workflow", {log::F("scenarioId", scenario_id), log::Err(st.error())});
    return st;
  }
  return {};
}

bool ScenarioEngine::Reaches(int64_t from, int64_t to) const {
  std::vector<int64_t> next = {from};
  std::set<int64_t> seen;
  while (!next.empty()) {
    const int64_t at = next.back();
    next.pop_back();
    if (at == to) return true;
    if (!seen.insert(at).second) continue;
    for (auto [it, end] = waits_.equal_range(at); it != end; ++it) next.push_back(it->second);
  }
  return false;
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
  Run(ScenarioEngine& engine, int64_t sid, std::string raw, int64_t launch)
      : engine_(engine), sid_(sid), raw_(std::move(raw)), launch_(launch) {}

  ScenarioEngine& engine() { return engine_; }
  int64_t sid() const { return sid_; }
  std::string_view raw() const { return raw_; }
  void AddSent(int64_t n) { sent_ += n; }
  int64_t sent() const { return sent_; }
  gateway::ParallelRunState& joins() { return joins_; }

  // Whether one more per-step line may be written now (kStepLinesPerSecond).
  bool StepLine() {
    std::lock_guard lk(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (now - window_ >= std::chrono::seconds(1)) {
      window_ = now;
      lines_ = 0;
    }
    if (lines_ < kStepLinesPerSecond) {
      ++lines_;
      return true;
    }
    ++left_out_;
    return false;
  }
  int64_t LeftOut() {
    std::lock_guard lk(mu_);
    return left_out_;
  }
  // After a step: the launch row records that the run goes on (at most every kSeenEvery), the
  // end a recovery gives it should the process end.
  void Seen() {
    if (launch_ == 0) return;
    {
      std::lock_guard lk(mu_);
      const auto now = std::chrono::steady_clock::now();
      if (now - seen_ < kSeenEvery) return;
      seen_ = now;
    }
    if (auto st = engine_.acts_.runs->Touch(CallContext(), launch_); !st) {
      engine_.log_.Warn("scenario launch history",
                        {log::F("runId", launch_), log::Err(st.error())});
    }
  }

 private:
  ScenarioEngine& engine_;
  const int64_t sid_;
  const std::string raw_;
  const int64_t launch_;
  std::atomic<int64_t> sent_ = 0;
  gateway::ParallelRunState joins_;
  std::mutex mu_;  // guards the members below
  std::chrono::steady_clock::time_point window_{}, seen_ = std::chrono::steady_clock::now();
  int lines_ = 0;
  int64_t left_out_ = 0;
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
    // On this branch: its joins, its inclusive forks and its stop.
    const CallContext saved = ctx_;  // `ctx` may be this very one
    ctx_ = ctx;
    Status st = Document(sub);
    ctx_ = saved;
    // A path inside that ended at a join goes on after the sub-process all the same.
    if (!walking_) {
      run_.joins().Resume();
      walking_ = true;
    }
    return st;
  }
  ScenarioRunner& Runner() override { return run_.engine(); }
  bool StepLine() override { return run_.StepLine(); }

 private:
  // An inclusive fork this branch descends from, and the number of branches it started.
  struct InclusiveFork {
    uint64_t id;
    int branches;
  };

  // Where a path goes on after a gateway: a node, or nowhere (it ended, or its fork's branches
  // have finished).
  using Next = std::optional<std::string>;

  log::Logger& Log() { return run_.engine().log_; }

  Status Path(const gateway::Graph& g, std::string cur) {
    const int64_t sid = run_.sid();
    for (;;) {
      if (ctx_.Stopped()) return Fail(kErrCanceled);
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
        } else if (IsGateway(*type)) {
          VORN_ASSIGN_OR_RETURN(Next next, Gateway(g, *node, *type, nid, cur));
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
      if (run_.StepLine()) {
        Log().Info("scenario graph transition",
                   {log::F("scenarioId", sid), log::F("fromNode", cur),
                    log::F("outgoingCount", static_cast<int64_t>(next.size())),
                    log::F("nextNodes", Join(next))});
      }
      if (next.empty()) return {};
      if (next.size() > 1) {
        return Failf("node {}: {} outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)",
                     cur, next.size());
      }
      cur = next.front();
    }
  }

  static bool IsGateway(std::string_view type) {
    return type == kParallel || type == kExclusive || type == kInclusive;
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
    auto r = it->second(Step{ctx_, run_.sid(), node, nid, type, props, g, *this});
    run_.Seen();
    if (!r) return Fail(r.error());
    run_.AddSent(r->sent);
    return {};
  }

  Result<Next> Gateway(const gateway::Graph& g, const json::Value& node, const std::string& type,
                       const std::string& nid, const std::string& cur) {
    const std::string id = Trim(cur);
    const size_t incoming = g.IncomingSources(cur).size();
    const auto& edges = g.OutgoingEdges(cur);
    if (type == kParallel) {
      if (incoming > 1) {
        VORN_ASSIGN_OR_RETURN(bool pass, Arrive(id, 0, static_cast<int>(incoming), type, nid));
        if (!pass) return Next();
      }
      return Spread(g, g.OutgoingTargets(cur));
    }
    if (incoming > 1) {
      if (type == kExclusive) return AfterChoice(g, node, type, nid, edges);  // a merge
      // An inclusive join: of the fork this branch descends from; without one, of every incoming
      // edge unless the join was completed before (a later pass of a loop goes on at once).
      uint64_t fork = 0;
      int expected = static_cast<int>(incoming);
      if (!inclusive_.empty()) {
        fork = inclusive_.back().id;
        expected = inclusive_.back().branches;
        inclusive_.pop_back();
      } else if (run_.joins().Completed(id)) {
        expected = 1;
      }
      VORN_ASSIGN_OR_RETURN(bool pass, Arrive(id, fork, expected, type, nid));
      if (!pass) return Next();
      return AfterChoice(g, node, type, nid, edges);
    }
    if (edges.size() <= 1) return edges.empty() ? Next() : Next(edges.front().target_uuid);
    return Choose(g, node, type, edges, type);
  }

  // After an exclusive merge or an inclusive join: the one edge, or the choice of the gateway's
  // kind ("gateway <id>: ..." when it fails).
  Result<Next> AfterChoice(const gateway::Graph& g, const json::Value& node,
                           const std::string& type, const std::string& nid,
                           const std::vector<gateway::OutgoingEdge>& edges) {
    if (edges.size() <= 1) return edges.empty() ? Next() : Next(edges.front().target_uuid);
    return Choose(g, node, type, edges, "gateway");
  }

  Result<Next> Choose(const gateway::Graph& g, const json::Value& node, const std::string& type,
                      const std::vector<gateway::OutgoingEdge>& edges, std::string_view prefix) {
    const auto vars = run_.engine().EvalVars(run_.sid());
    const auto fallback = gateway::GatewayDefaultTarget(node);
    const auto failed = [&](const Error& e) {
      return FailWrap(fmt::format("{} {}", prefix, gateway::NodeID(node)), e);
    };
    if (type == kExclusive) {
      auto chosen = gateway::ChooseExclusiveOutgoing(edges, vars, fallback);
      if (!chosen) return failed(chosen.error());
      return Next(std::move(*chosen));
    }
    auto chosen = gateway::ChooseInclusiveOutgoing(edges, vars, fallback);
    if (!chosen) return failed(chosen.error());
    // The count goes with the branches, to the join of this fork; a fork's own walk ends with
    // its branches (past them only a sub-process's caller goes on, without it).
    inclusive_.push_back({run_.joins().NewFork(), static_cast<int>(chosen->size())});
    auto next = Spread(g, *chosen);
    if (chosen->size() > 1) inclusive_.pop_back();
    return next;
  }

  Result<bool> Arrive(const std::string& id, uint64_t fork, int expected, std::string_view type,
                      std::string_view nid) {
    auto pass =
        run_.joins().Arrive(id, fork, expected, ctx_.StopToken(), fmt::format("{} {}", type, nid));
    if (!pass || !*pass) walking_ = false;
    return pass;
  }

  // Along the targets: none, the path ends; one, it goes on; several, a fork.
  Result<Next> Spread(const gateway::Graph& g, const std::vector<std::string>& targets) {
    if (targets.size() <= 1) return targets.empty() ? Next() : Next(targets.front());
    VORN_TRY(Fork(g, targets));
    return Next();
  }

  // One branch per target, the first on this thread and each other one on a thread of the
  // engine's branch pool, all at once; they share a stop that fires with the run's and at the
  // first failing branch. Returns once every branch has, with the first error; a fork the pool
  // cannot give a thread to each branch at once fails before any branch starts.
  Status Fork(const gateway::Graph& g, const std::vector<std::string>& targets) {
    std::stop_source group_stop;
    std::stop_callback link(ctx_.StopToken(), [&group_stop] { group_stop.request_stop(); });
    const CallContext branch_ctx = ctx_.WithStop(group_stop.get_token());
    std::mutex mu;
    std::optional<Error> first;
    gateway::ParallelRunState::Group group;
    run_.joins().Fork(group, static_cast<int>(targets.size()));
    walking_ = false;
    auto branch = [&](size_t i) {
      Walker w(run_, branch_ctx);
      w.inclusive_ = inclusive_;
      Status st = w.Path(g, targets[i]);
      if (!st) {
        {
          std::lock_guard lk(mu);
          if (!first) first = st.error();
        }
        group_stop.request_stop();
      }
      run_.joins().BranchEnded(group, w.walking_);
    };
    Status started = run_.engine().branches_->RunTogether(targets.size(), branch);
    walking_ = true;
    if (!started) {
      for (size_t i = 0; i < targets.size(); ++i) run_.joins().BranchEnded(group, true);
      return started;
    }
    if (first) return Fail(*first);
    return {};
  }

  Run& run_;
  CallContext ctx_;
  bool walking_ = true;  // false once this branch ended at a join
  std::vector<InclusiveFork> inclusive_;
};

Result<int64_t> ScenarioEngine::RunScenario(const CallContext& ctx, const ScenarioRunInput& in) {
  return Execute(ctx, in, nullptr);
}

Result<int64_t> ScenarioEngine::RunNested(const CallContext& ctx, const ScenarioRunInput& in,
                                          const NestedRun& nested) {
  return Execute(ctx, in, &nested);
}

Result<int64_t> ScenarioEngine::Execute(const CallContext& given, const ScenarioRunInput& in,
                                        const NestedRun* nested) {
  const int64_t sid = in.scenario_id;
  // A nested run stops with its parent and with a stop of its own scenario.
  std::stop_source own;
  std::stop_callback with_parent(given.StopToken(), [&own] { own.request_stop(); });
  const CallContext parent = nested != nullptr ? given.WithStop(own.get_token()) : given;
  {
    std::lock_guard lk(mu_);
    if (nested != nullptr) {
      // The wait for the child's lock would last for ever when the run holding the child waits,
      // itself or through its children, for a scenario of this chain.
      if (Reaches(sid, nested->parent)) {
        return Fail(Error::WrapWith(
            kErrRunCycle,
            fmt::format("scenario {} is held by another run that waits for this one", sid)));
      }
      waits_.emplace(nested->parent, sid);
      nested_.emplace(sid, &own);
    }
    ++executing_[sid];
  }
  struct Leave {
    ScenarioEngine* e;
    int64_t sid;
    const NestedRun* nested;
    std::stop_source* own;
    ~Leave() {
      std::lock_guard lk(e->mu_);
      if (--e->executing_[sid] == 0) e->executing_.erase(sid);
      if (nested == nullptr) return;
      for (auto [it, end] = e->waits_.equal_range(nested->parent); it != end; ++it) {
        if (it->second == sid) {
          e->waits_.erase(it);
          break;
        }
      }
      for (auto [it, end] = e->nested_.equal_range(sid); it != end; ++it) {
        if (it->second == own) {
          e->nested_.erase(it);
          break;
        }
      }
    }
  } leave{this, sid, nested, &own};

  // The launch this run is of, when it is a launch of its own the engine accepted (its row, once
  // taken, is this run's to complete; a stop that came first completed it already).
  std::optional<Accepted> accepted;
  auto take_accepted = [&] {
    if (nested != nullptr) return;
    std::lock_guard lk(mu_);
    if (auto it = accepted_.find(sid); it != accepted_.end()) {
      accepted = std::move(it->second);
      accepted_.erase(it);
    }
  };

  // A launch stopped before its run began (at shutdown too) ends cancelled.
  auto never_begun = [&] {
    take_accepted();
    if (accepted && !accepted->stopped && accepted->launch != 0) {
      if (auto st = acts_.runs->Complete(CallContext(), accepted->launch, history::kStateCanceled);
          !st) {
        log_.Warn("scenario launch history",
                  {log::F("runId", accepted->launch), log::Err(st.error())});
      }
    }
    return Fail(kErrCanceled);
  };

  // The run lock; a run stopped while it waits never begins.
  auto lock = locks_->Of(sid);
  while (!lock->try_lock_for(std::chrono::milliseconds(50))) {
    if (parent.Stopped()) return never_begun();
  }
  std::unique_lock<std::timed_mutex> held(*lock, std::adopt_lock);
  if (parent.Stopped()) return never_begun();
  take_accepted();
  if (accepted && accepted->stopped) return Fail(kErrCanceled);
  if (nested != nullptr) {
    // A nested run begins with what its parent hands it; a launch of the child's own that is
    // waiting keeps its beginning.
    if (nested->begins) nested->begins();
  } else if (accepted && accepted->begins) {
    accepted->begins();
  }

  // A nested run takes its parent's launch type, and passes it on.
  const bool scheduled =
      parent.Value(kParentScheduledKey) ? *parent.Value(kParentScheduledKey) : in.scheduled;
  const CallContext ctx = parent.WithValue(kParentScheduledKey, scheduled);

  int64_t launch = accepted ? accepted->launch : 0;
  Result<std::optional<core::model::scenarios::ScenarioEntity>> row =
      acts_.repo ? acts_.repo->FindScenarioByID(sid)
                 : Result<std::optional<core::model::scenarios::ScenarioEntity>>(
                       Fail("scenario repository is not configured"));
  if (row && !*row) row = Fail(Error(fmt::format("scenario {} not found", sid)));
  const std::string name = row ? Trim((*row)->Name) : "";
  if (launch == 0 && acts_.runs && acts_.runs->Configured()) {
    if (!row) return Fail(row.error());
    VORN_ASSIGN_OR_RETURN(launch, acts_.runs->InsertStart(ctx, sid, (*row)->Name, scheduled));
  }
  Run run(*this, sid, row ? (*row)->BpmnProcess.value_or("") : "", launch);
  Status outcome = [&]() -> Status {
    if (!row) return Fail(row.error());
    VORN_ASSIGN_OR_RETURN(auto graph, gateway::Graph::ParseScenarioSchema((*row)->BpmnProcess));
    if (!graph || !graph->HasNodes()) return {};
    log_.Info("RunScenario BPMN graph",
              {log::F("scenarioId", sid), log::F("entryNodes", Join(graph->EntryNodeUUIDs())),
               log::F("edgeCount", static_cast<int64_t>(graph->EdgeCount()))});
    Walker walker(run, ctx);
    return walker.Document(*graph);
  }();

  std::string_view state = history::kStateDone;
  std::string reason;
  if (!outcome) {
    // A stopped run is a cancelled one, whatever its interrupted step answered.
    const bool canceled = outcome.error().Is(kErrCanceled) || parent.Stopped();
    state = canceled ? history::kStateCanceled : history::kStateError;
    if (!canceled) reason = outcome.error().Text();
  }
  if (state == history::kStateError) {
    log_.Error("scenario run failed", {log::F("scenarioId", sid), log::F("scenarioName", name),
                                       log::F("runId", launch), log::F("error", reason)});
  }
  log_.Info("scenario run ended",
            {log::F("scenarioId", sid), log::F("runId", launch),
             log::F("state", std::string(state)), log::F("stepLinesLeftOut", run.LeftOut())});
  if (launch != 0) {
    if (auto st = acts_.runs->Complete(CallContext(), launch, state, reason); !st) {
      log_.Warn("scenario launch history", {log::F("runId", launch), log::Err(st.error())});
    }
  }
  if (state == history::kStateError && acts_.on_failure) acts_.on_failure(sid, name, reason);
  if (!outcome) return Fail(outcome.error());
  // Still under the run lock: what the parent takes back is this run's.
  if (nested != nullptr && nested->succeeded) nested->succeeded();
  return run.sent();
}

}  // namespace vorn::workflow
