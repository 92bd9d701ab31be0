// The etcd kind's mapper between its management record, the stored broker and the typed model.
// Property keys: "etcd.host", "etcd.username", "etcd.password", "etcd.timeout",
// "etcd.security.type" and, by that type, "etcd.certificate", "etcd.keyCertificate",
// "etcd.certificateAuthority" (PROVIDED) or "etcd.keystore.location", "etcd.keystore.password",
// "etcd.truststore.location", "etcd.truststore.password" (LOCAL_STORAGE).
#pragma once

#include "internal/core/brokers/etcd/model.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::etcd {

// The security block of a management record is always present after reading: type "NONE" when
// none is stored.
class EtcdMapper : public core::brokers::FieldsMapper<EtcdBrokerDTO, EtcdBroker, EtcdFields> {
 public:
  EtcdMapper();
};

}  // namespace vorn::etcd
