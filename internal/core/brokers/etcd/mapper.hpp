// The etcd kind's mapper between its management record, the stored broker and the typed model.
// Property keys: "etcd.host", "etcd.username", "etcd.password", "etcd.timeout",
// "etcd.security.type" and, by that type, "etcd.certificate", "etcd.keyCertificate",
// "etcd.certificateAuthority" (PROVIDED) or "etcd.keystore.location", "etcd.keystore.password",
// "etcd.truststore.location", "etcd.truststore.password" (LOCAL_STORAGE).
#pragma once

#include "internal/core/brokers/etcd/model.hpp"

namespace vorn::etcd {

class EtcdMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  void MapDTOToBroker(core::model::Broker& broker, const EtcdBrokerDTO& dto) const;
  // The security block is always present after reading: type "NONE" when none is stored.
  EtcdBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  EtcdBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::etcd
