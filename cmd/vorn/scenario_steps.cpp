#include "cmd/vorn/scenario_steps.hpp"

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/model.hpp"
#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/area.hpp"
#include "internal/core/brokers/kafka/messages/install.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/model.hpp"
#include "internal/core/brokers/rabbitmq/service/adapter.hpp"
#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/handler/routes.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/workflow/engine/steps/executors.hpp"

namespace vorn::cmd {

namespace {

template <typename Adapter>
std::shared_ptr<Adapter> AdapterOf(const core::brokers::AdapterRegistry& adapters,
                                   std::string_view kind) {
  auto found = adapters.Get(kind);
  return found ? std::dynamic_pointer_cast<Adapter>(*found) : nullptr;
}

}  // namespace

workflow::StepExecutors BuildScenarioSteps(const ScenarioStepSources& src) {
  namespace steps = workflow::engine::steps;
  steps::StepServices s;
  if (src.adapters) {
    if (auto kafka = kafka::FindAdapter(*src.adapters)) {
      s.messages.kafka = kafka::messages::NewMessageService(kafka, src.log);
    }
    if (auto a = AdapterOf<rabbitmq::AdapterService>(*src.adapters, rabbitmq::kType)) {
      s.messages.rabbit = a->GetMessageService();
    }
    if (auto a = AdapterOf<nats::AdapterService>(*src.adapters, nats::kType)) {
      s.messages.nats = a->GetMessageService();
    }
    if (auto a = AdapterOf<artemis::AdapterService>(*src.adapters, artemis::kType)) {
      s.messages.artemis = a->GetMessageService();
    }
  }
  s.messages.redis = src.redis_messages;
  s.messages.tarantool = tarantool::Services(tarantool::SharedBrokerService(src.log)).tasks;
  s.templates = src.templates;
  if (auto params = src.params) {
    s.params = [params](const CallContext& ctx, const std::vector<core::params::UserParam>& list) {
      return params->HandleParams(ctx, list);
    };
  }
  s.rest = steps::RestRequestsOver(src.rest);
  s.sql.creds = src.credentials;
  s.sql.scenarios = src.scenarios;
  s.sql.store = src.store;
  s.sql.log = src.log;
  s.sql.reserved = src.reserved;
  s.scenarios = src.scenarios;
  s.store = src.store;
  s.log = src.log;
  workflow::StepExecutors table;
  steps::AddScenarioSteps(table, s);
  return table;
}

}  // namespace vorn::cmd
