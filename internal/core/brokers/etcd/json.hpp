// The JSON of the etcd records and their security settings.
#pragma once

#include "internal/core/brokers/etcd/model.hpp"
#include "internal/core/brokers/record_json_decl.hpp"

namespace vorn::etcd {

VORN_BROKER_JSON(EtcdCertsProperties);
VORN_BROKER_JSON(EtcdSecurityProperties);
VORN_BROKER_JSON(EtcdBrokerDTO);
VORN_BROKER_JSON(EtcdBroker);

}  // namespace vorn::etcd
