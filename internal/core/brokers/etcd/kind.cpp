#include "internal/core/brokers/etcd/kind.hpp"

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
    // The etcd adapter and its statistic builder are not built yet: both factories stay empty.
    return k;
  }();
  return kind;
}

}  // namespace vorn::etcd
