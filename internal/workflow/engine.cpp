#include "internal/workflow/engine.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/common/utils/iso8601.hpp"
#include "internal/context/runtime/store.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/gateway/conditions.hpp"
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

// The scenario document as the walk reads it: its nodes and its edge list (the top-level nodes'
// own edges when the document has none of its own).
struct Document {
  json::Value root;
  std::vector<const json::Value*> nodes;
  std::vector<const json::Value*> edges;

  // Indexes built once the lists are known: the first node of each id, each node's targets in
  // edge order.
  std::unordered_map<std::string, const json::Value*> by_id;
  std::unordered_map<std::string, std::vector<gateway::OutgoingEdge>> outgoing;
  std::unordered_map<std::string, size_t> incoming;

  void Index() {
    for (const auto* n : nodes) {
      if (auto u = TextOf(n, "uuid")) {
        if (std::string id = Trim(*u); !id.empty()) by_id.emplace(std::move(id), n);
      }
    }
    for (const auto* e : edges) {
      auto s = TextOf(e, "sourceRef");
      auto t = TextOf(e, "targetRef");
      if (!s || !t) continue;
      std::string from = Trim(*s), to = Trim(*t);
      if (!to.empty()) ++incoming[to];
      if (!from.empty() && !to.empty()) {
        outgoing[from].push_back({std::move(to), TextOf(e, "conditionExpression")});
      }
    }
  }

  const json::Value* Node(std::string_view id) const {
    auto it = by_id.find(Trim(id));
    return it != by_id.end() ? it->second : nullptr;
  }

  std::vector<gateway::OutgoingEdge> OutgoingEdges(std::string_view id) const {
    auto it = outgoing.find(Trim(id));
    return it != outgoing.end() ? it->second : std::vector<gateway::OutgoingEdge>{};
  }

  std::vector<std::string> OutgoingTargets(std::string_view id) const {
    std::vector<std::string> out;
    for (auto& e : OutgoingEdges(id)) out.push_back(std::move(e.target_uuid));
    return out;
  }

  size_t IncomingCount(std::string_view id) const {
    auto it = incoming.find(Trim(id));
    return it != incoming.end() ? it->second : 0;
  }

  // The nodes without an incoming edge, in document order; when two or more and some are
  // "SCRIPT" nodes, only those.
  std::vector<std::string> EntryNodes() const {
    std::unordered_map<std::string, size_t> ids;  // id, position (a later one wins)
    for (size_t i = 0; i < nodes.size(); ++i) {
      auto u = TextOf(nodes[i], "uuid");
      if (!u) continue;
      if (std::string id = Trim(*u); !id.empty()) ids[std::move(id)] = i;
    }
    std::unordered_set<std::string> incoming;
    for (const auto* e : edges) {
      auto s = TextOf(e, "sourceRef");
      auto t = TextOf(e, "targetRef");
      if (s && t) incoming.insert(Trim(*t));
    }
    std::vector<std::pair<size_t, std::string>> entries;
    for (const auto& [id, pos] : ids) {
      if (!incoming.contains(id)) entries.emplace_back(pos, id);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> out, scripts;
    for (auto& [_, id] : entries) {
      if (TextOf(Node(id), "type") == "SCRIPT") scripts.push_back(id);
      out.push_back(std::move(id));
    }
    if (out.size() >= 2 && !scripts.empty()) return scripts;
    return out;
  }
};

// No document (null or empty column): nothing, no error. Held by pointer: the lists point into
// the parsed value.
Result<std::unique_ptr<Document>> ReadDocument(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::unique_ptr<Document>();
  auto parsed = json::Parse(*text);
  if (!parsed) return FailWrap("unmarshal bpmn", parsed.error());
  auto d = std::make_unique<Document>();
  d->root = std::move(*parsed);
  const json::Value* nodes = Member(&d->root, "nodes");
  if (nodes != nullptr && nodes->is_array()) {
    for (const auto& n : nodes->array()) d->nodes.push_back(&n);
  }
  const json::Value* edges = Member(&d->root, "edges");
  if (edges != nullptr && edges->is_array()) {
    for (const auto& e : edges->array()) d->edges.push_back(&e);
  }
  if (d->edges.empty()) {
    for (const auto* n : d->nodes) {
      const json::Value* own = Member(n, "edges");
      if (own == nullptr || !own->is_array()) continue;
      for (const auto& e : own->array()) d->edges.push_back(&e);
    }
  }
  d->Index();
  return d;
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

Status TimerStep(const CallContext& ctx, const json::Value& node, const std::string& id,
                 log::Logger& log) {
  const json::Value* props = Member(&node, "properties");
  if (props == nullptr || props->is_null()) return Failf("TIMER node {}: properties required", id);
  if (!props->is_object()) return Failf("TIMER node {}: properties are not an object", id);
  auto duration = TextOf(props, "duration");
  if (!duration || duration->empty()) {
    return Failf("TIMER node {}: duration is required (ISO-8601, e.g. PT10S)", id);
  }
  auto span = common::ParseISO8601(*duration);
  if (!span) return FailWrap(fmt::format("TIMER node {}", id), span.error());
  log.Info("timer wait", {log::F("node", id), log::F("duration", *duration)});
  return Sleep(ctx, *span);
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

Result<int64_t> ScenarioEngine::RunScenario(const CallContext& ctx, const ScenarioRunInput& in) {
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
    if (ctx.Stopped()) return Fail(durable::kErrCanceled);
  }
  std::unique_lock<std::timed_mutex> held(*lock, std::adopt_lock);
  if (ctx.Stopped()) return Fail(durable::kErrCanceled);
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

  int64_t launch = 0;
  if (acts_.runs && acts_.runs->Configured()) {
    VORN_ASSIGN_OR_RETURN(launch, acts_.runs->InsertStart(ctx, sid, row->Name, in.scheduled));
  }
  int64_t sent = 0;
  Status outcome = [&]() -> Status {
    VORN_ASSIGN_OR_RETURN(auto doc, ReadDocument(row->BpmnProcess));
    if (!doc || Member(&doc->root, "nodes") == nullptr) return {};
    const auto entries = doc->EntryNodes();
    log_.Info("RunScenario BPMN graph",
              {log::F("scenarioId", sid), log::F("entryNodes", Join(entries)),
               log::F("edgeCount", static_cast<int64_t>(doc->edges.size()))});
    for (const auto& entry : entries) {
      // The walk is a loop, not a recursion: a path of any length takes no stack.
      std::string cur = entry;
      for (;;) {
        if (ctx.Stopped()) return Fail(durable::kErrCanceled);
        const json::Value* node = doc->Node(cur);
        if (node == nullptr && !Trim(cur).empty()) {
          log_.Error("BPMN node not found for uuid (check edges targetRef vs node.uuid)",
                     {log::F("scenarioId", sid), log::F("uuid", cur)});
          return Failf("BPMN node {} not found in scenario {}", cur, sid);
        }
        if (node != nullptr) {
          const std::string nid = TextOf(node, "uuid").value_or("");
          auto type = TextOf(node, "type");
          if (!type) {
            log_.Warn("scenario node has no type", {log::F("uuid", nid)});
          } else if (*type == "EXCLUSIVE_GATEWAY") {
            // The gateway goes on itself: along its one edge, or along the edge its conditions
            // choose. Arriving paths merge without waiting.
            auto edges = doc->OutgoingEdges(cur);
            if (edges.empty()) break;
            if (edges.size() == 1) {
              cur = edges.front().target_uuid;
              continue;
            }
            const auto vars = EvalVars(sid);
            auto chosen =
                gateway::ChooseExclusiveOutgoing(edges, vars, gateway::GatewayDefaultTarget(*node));
            if (!chosen) {
              return FailWrap(doc->IncomingCount(cur) > 1
                                  ? fmt::format("gateway {}", nid)
                                  : fmt::format("EXCLUSIVE_GATEWAY {}", nid),
                              chosen.error());
            }
            cur = *chosen;
            continue;
          } else if (*type == "TIMER") {
            VORN_TRY(TimerStep(ctx, *node, nid, log_));
          } else if (*type == "REST" || *type == "SCRIPT" || *type == "SEND_SQL" ||
                     *type == "SUB_PROCESS" || *type == "READ_MESSAGE" || *type == "SEND_MESSAGE" ||
                     *type == "SUB_SCENARIO" || *type == "PARALLEL_GATEWAY" ||
                     *type == "INCLUSIVE_GATEWAY") {
            const json::Value* props = Member(node, "properties");
            const bool needs_props =
                *type != "SUB_PROCESS" && *type != "SUB_SCENARIO" && !type->ends_with("_GATEWAY");
            if (needs_props && (props == nullptr || props->is_null())) {
              return Failf("{} node {}: properties required", *type, nid);
            }
            return Failf("{} node {}: this step kind cannot run yet", *type, nid);
          } else {
            log_.Warn("scenario step skipped (unsupported node type)",
                      {log::F("uuid", nid), log::F("type", *type)});
          }
        }
        const auto next = doc->OutgoingTargets(cur);
        log_.Info("scenario graph transition",
                  {log::F("scenarioId", sid), log::F("fromNode", cur),
                   log::F("outgoingCount", static_cast<int64_t>(next.size())),
                   log::F("nextNodes", Join(next))});
        if (next.empty()) break;
        if (next.size() > 1) {
          return Failf("node {}: {} outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)",
                       cur, next.size());
        }
        cur = next.front();
      }
    }
    return {};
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
  return sent;
}

}  // namespace vorn::workflow
