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
  static const auto kind = core::brokers::DescribeKind<EtcdBrokerDTO, EtcdMapper>(
      kType, {.secret_keys = kSecretKeys,
              .connection_keys = kConnectionKeys,
              // The adapter and the probe are the etcd initializer's, which ran before the
              // registry.
              .adapters = core::brokers::InitializerFactories<EtcdInitializer>(),
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::etcd
