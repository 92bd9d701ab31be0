#include "internal/core/brokers/rabbitmq/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/rabbitmq/json.hpp"
#include "internal/core/brokers/rabbitmq/mapper.hpp"
#include "internal/core/brokers/rabbitmq/service/adapter.hpp"
#include "internal/core/brokers/rabbitmq/steps.hpp"

namespace vorn::rabbitmq {
namespace {

// The AMQP address and the management address may carry a login.
constexpr std::string_view kConnectionKeys[] = {"url", "rabbitmq.management.host"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<RabbitBrokerDTO, RabbitMapper>(kType);
    AddSteps(k);  // the kind in the scenario steps
    k.connection_keys = kConnectionKeys;
    k.new_adapter = [](const core::brokers::KindContext& ctx) {
      return std::make_shared<AdapterService>(NewBrokerService(ctx.logger), ctx.logger,
                                              ctx.service_ctx);
    };
    k.new_statistic_builder = [](const core::brokers::KindContext& ctx) {
      return std::make_shared<StatisticBuilder>(LatestBrokerService(ctx.logger));
    };
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::rabbitmq
