// The etcd kind's typed settings: the management record, the typed model its adapter works with,
// and the store of its active brokers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::etcd {

inline constexpr std::string_view kType = "ETCD";

struct EtcdCertsProperties : core::brokers::StoreFile {};

struct EtcdSecurityProperties {
  std::string type;
  std::optional<EtcdCertsProperties> keystore;
  std::optional<EtcdCertsProperties> truststore;
  std::string certificate;
  std::string key_certificate;
  std::string certificate_authority;
};

struct EtcdFields {
  std::string host;
  std::string username;
  std::string password;
  std::string timeout;
  std::optional<EtcdSecurityProperties> security_properties;
};

VORN_KIND_RECORDS(EtcdBroker, EtcdBrokerDTO, EtcdBrokerStorage, EtcdFields,
                  "etcd broker not found: ");

}  // namespace vorn::etcd
