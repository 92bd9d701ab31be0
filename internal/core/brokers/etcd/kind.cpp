#include "internal/core/brokers/etcd/kind.hpp"

#include "internal/core/brokers/etcd/adapter.hpp"
#include "internal/core/brokers/etcd/initializer.hpp"
#include "internal/core/brokers/etcd/json.hpp"
#include "internal/core/brokers/etcd/mapper.hpp"
#include "internal/core/brokers/kind_support.hpp"

namespace vorn::etcd {
namespace {

// The client's private key (PEM).
constexpr std::string_view kSecretKeys[] = {"etcd.keyCertificate"};
constexpr std::string_view kConnectionKeys[] = {"etcd.host"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<EtcdBrokerDTO, EtcdMapper>(kType);
    k.secret_keys = kSecretKeys;
    k.connection_keys = kConnectionKeys;
    // The adapter and the probe are the etcd initializer's, which ran before the registry.
    k.new_adapter = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerAdapterService> {
      auto init = core::brokers::FindInitializer<EtcdInitializer>(ctx);
      return init ? init->Adapter() : nullptr;
    };
    k.new_statistic_builder = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerStatisticBuilder> {
      auto init = core::brokers::FindInitializer<EtcdInitializer>(ctx);
      return init ? init->Statistics() : nullptr;
    };
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::etcd
