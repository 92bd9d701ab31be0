#include <typeindex>

#include "internal/core/brokers/kind.hpp"

// The broker kinds of this build, in the order start-up registers their adapters. A new kind
// adds its folder's namespace here.
#define VORN_BROKER_KINDS(X) X(kafka) X(rabbitmq) X(artemis) X(tarantool) X(redis) X(etcd) X(nats)

#define VORN_DECLARE_KIND(name)                \
  namespace vorn::name {                       \
  const core::brokers::KindDescriptor& Kind(); \
  }
VORN_BROKER_KINDS(VORN_DECLARE_KIND)
#undef VORN_DECLARE_KIND

namespace vorn::core::brokers {

std::span<const KindDescriptor* const> Kinds() {
#define VORN_LIST_KIND(name) &::vorn::name::Kind(),
  static const KindDescriptor* const kinds[] = {VORN_BROKER_KINDS(VORN_LIST_KIND)};
#undef VORN_LIST_KIND
  return kinds;
}

const KindDescriptor* FindKind(std::string_view type) {
  for (const KindDescriptor* k : Kinds()) {
    if (k->type == type) return k;
  }
  return nullptr;
}

const KindDescriptor* FindKindOf(const model::BrokerDTOInterface& dto) {
  const std::type_index dynamic(typeid(dto));
  for (const KindDescriptor* k : Kinds()) {
    if (std::type_index(*k->dto_type) == dynamic) return k;
  }
  return nullptr;
}

}  // namespace vorn::core::brokers

#undef VORN_BROKER_KINDS
