// The Kafka kind's typed settings: the management record with its security and ecosystem blocks
// (Kafka Connect, Schema Registry, ksqlDB), the typed model its adapter works with (which also
// carries the metrics settings), and the store of its active brokers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::kafka {

inline constexpr std::string_view kType = "KAFKA";

struct KafkaSecurityProperties {
  std::string protocol;
  std::string sasl_mechanism;
  std::string sasl_jaas_config;
  std::string truststore_location;
  std::string truststore_password;
  std::string keystore_location;
  std::string keystore_password;
  std::string key_password;
  bool mtls = false;  // "mTls"
  std::string endpoint_identification_algorithm;
  std::vector<std::string> cipher_suites;
  std::vector<std::string> ssl_protocols;  // "protocols"
};

struct KafkaComponentSecurityConfig {
  std::string type;
  std::string username;
  std::string password;
  std::string token;
  std::string truststore_location;
  std::string truststore_password;
  std::string keystore_location;
  std::string keystore_password;
  std::string key_password;
  bool mtls = false;  // "mTLS"
  std::string endpoint_identification_algorithm;
};

struct KafkaHeaderProperty {
  std::string key;
  std::string value;
};

// The address, login and headers of an ecosystem service: Kafka Connect and ksqlDB are each one
// (Schema Registry adds its deletion flag).
struct KafkaServiceBlock {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  std::vector<KafkaHeaderProperty> headers;
};

struct KafkaConnectProperties : KafkaServiceBlock {};

struct KafkaSchemaRegistryProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  bool force_delete = false;
  std::vector<KafkaHeaderProperty> headers;
};

struct KsqlDbProperties : KafkaServiceBlock {};

struct KafkaAdditionalProperty {
  std::string parameter_name;
  std::string parameter_value;
};

// Never written to or read from JSON.
struct KafkaMetricsConfig {
  std::string type;
  std::optional<int64_t> port;
  bool ssl = false;
  std::string username;
  std::string password;
};

struct KafkaFields {
  std::string bootstrap_servers;
  std::optional<KafkaSecurityProperties> security_properties;
  std::optional<KafkaConnectProperties> kafka_connect_properties;
  std::optional<KafkaSchemaRegistryProperties> schema_registry_properties;
  std::optional<KsqlDbProperties> ksql_db_properties;
  std::vector<KafkaAdditionalProperty> additional_properties;
};

struct KafkaBroker : core::model::BaseBroker, KafkaFields {
  std::optional<KafkaMetricsConfig> metrics_config;
};
struct KafkaBrokerDTO : core::model::BrokerDTOBase, KafkaFields {};

VORN_KIND_STORAGE(KafkaBrokerStorage, KafkaBroker, "kafka cluster not found: ");

}  // namespace vorn::kafka
