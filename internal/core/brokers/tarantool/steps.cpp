#include "internal/core/brokers/tarantool/steps.hpp"

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/handler/routes.hpp"
#include "internal/core/brokers/tarantool/service/queues.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::tarantool {

namespace {

namespace brokers = core::brokers;

constexpr brokers::SelectorRule kRules[] = {
    {"TARANTOOL", "tarantool", {"brokerName", "spaceName"}},
};

// One poll's tasks of the selector's queue created in the window.
Result<brokers::Candidates> ReadQueue(TaskService& svc, const CallContext& ctx,
                                      const json::Value& sel, const brokers::ReadQuery& q) {
  VORN_ASSIGN_OR_RETURN(
      auto tasks,
      svc.GetTasks(ctx.StopToken(), brokers::SelectorText(sel, "brokerName"),
                   brokers::SelectorText(sel, "spaceName"), std::nullopt, q.order, std::nullopt));
  brokers::Candidates out;
  for (auto& t : tasks) {
    if (!InTarantoolWindow(t.created, q.window)) continue;
    std::optional<json::Value> data;
    if (t.data) {
      json::Value::Object members;
      for (auto& [k, v] : *t.data) members.push_back({k, std::move(v)});
      data = json::Value::MakeObject(std::move(members));
    }
    out.push_back({std::nullopt, TarantoolTaskDataJSON(data)});
  }
  return out;
}

// The task service of the kind's shared broker service.
std::shared_ptr<TaskService> ServiceOf(const core::brokers::KindStepsContext& ctx) {
  return Services(SharedBrokerService(ctx.kind.logger)).tasks;
}

}  // namespace

bool InTarantoolWindow(std::optional<int64_t> created_micros, const core::brokers::ReadWindow& w) {
  if (!created_micros) return true;
  constexpr int64_t kPerSecond = 1'000'000;
  int64_t seconds = *created_micros / kPerSecond, micros = *created_micros % kPerSecond;
  if (micros < 0) {
    --seconds;
    micros += kPerSecond;
  }
  const Instant created{seconds, static_cast<int32_t>(micros * 1000)};
  return created >= w.from.instant && created <= w.to.instant;
}

std::string TarantoolTaskDataJSON(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return "{}";
  return json::Serialize(*data, json::KeyOrder::kSortedDeep);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<TaskService> svc) {
  return brokers::StepsOn(std::move(svc), ReadQueue);
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<ServiceOf, StepsOver>(kind, kRules);
}

}  // namespace vorn::tarantool
