#include "internal/core/brokers/artemis/kind.hpp"

#include <mutex>

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/json.hpp"
#include "internal/core/brokers/artemis/mapper.hpp"
#include "internal/core/brokers/kind_support.hpp"

namespace vorn::artemis {
namespace {

// The broker address (its query may name user and password) and the Jolokia address.
constexpr std::string_view kConnectionKeys[] = {"url", "artemis.management.address"};

// The adapter start-up built last: its statistic builder probes through the same clients.
std::mutex built_mu;
std::weak_ptr<AdapterService> built;

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<ArtemisBrokerDTO, ArtemisMapper>(kType);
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

}  // namespace vorn::artemis
