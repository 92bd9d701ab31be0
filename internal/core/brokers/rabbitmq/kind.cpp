#include "internal/core/brokers/rabbitmq/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/rabbitmq/json.hpp"
#include "internal/core/brokers/rabbitmq/mapper.hpp"

namespace vorn::rabbitmq {
namespace {

// The AMQP address and the management address may carry a login.
constexpr std::string_view kConnectionKeys[] = {"url", "rabbitmq.management.host"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<RabbitBrokerDTO, RabbitMapper>(kType);
    k.connection_keys = kConnectionKeys;
    // The RabbitMQ adapter and its statistic builder are not built yet: both factories stay empty.
    return k;
  }();
  return kind;
}

}  // namespace vorn::rabbitmq
