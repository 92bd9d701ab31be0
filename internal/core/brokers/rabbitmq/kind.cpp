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
  static const auto kind = core::brokers::DescribeKind<RabbitBrokerDTO, RabbitMapper>(
      kType, {.connection_keys = kConnectionKeys,
              // The probe takes the broker service the adapter was built over last.
              .adapters = core::brokers::ServiceAdapterFactories<AdapterService, StatisticBuilder>(
                  NewBrokerService, LatestBrokerService),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::rabbitmq
