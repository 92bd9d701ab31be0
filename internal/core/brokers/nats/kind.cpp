#include "internal/core/brokers/nats/kind.hpp"

#include <mutex>

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/json.hpp"
#include "internal/core/brokers/nats/mapper.hpp"

namespace vorn::nats {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

// The adapter start-up built last: its statistic builder probes through the same connections.
std::mutex built_mu;
std::weak_ptr<AdapterService> built;

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<NatsBrokerDTO, NatsMapper>(kType);
    k.connection_keys = kConnectionKeys;
    k.new_adapter = [](const core::brokers::KindContext& ctx) {
      auto adapter = std::make_shared<AdapterService>(ctx.logger, ctx.service_ctx);
      std::lock_guard lk(built_mu);
      built = adapter;
      return std::shared_ptr<core::brokers::BrokerAdapterService>(adapter);
    };
    k.new_statistic_builder = [](const core::brokers::KindContext& ctx) {
      std::shared_ptr<AdapterService> adapter;
      {
        std::lock_guard lk(built_mu);
        adapter = built.lock();
      }
      if (!adapter) adapter = std::make_shared<AdapterService>(ctx.logger, ctx.service_ctx);
      return std::shared_ptr<core::brokers::BrokerStatisticBuilder>(
          std::make_shared<StatisticBuilder>(adapter->GetBrokerService()));
    };
    return k;
  }();
  return kind;
}

}  // namespace vorn::nats
