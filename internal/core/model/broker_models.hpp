// A broker's settings in structured form, in two shapes: the typed model the registry builds from a
// stored Broker and hands to the adapter of its kind, and the management record of the broker
// routes. Each kind's own fields are the same in both shapes (Kafka's metrics settings exist only
// in the typed model).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/model/broker.hpp"

namespace vorn::core::model {

using Warnings = std::map<std::string, std::vector<std::string>>;

// Nested settings -------------------------------------------------------------------------------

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

struct KafkaConnectProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  std::vector<KafkaHeaderProperty> headers;
};

struct KafkaSchemaRegistryProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  bool force_delete = false;
  std::vector<KafkaHeaderProperty> headers;
};

struct KsqlDbProperties {
  std::string url;
  std::optional<KafkaComponentSecurityConfig> security;
  std::vector<KafkaHeaderProperty> headers;
};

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

struct CertsProperties {
  std::string location;
  std::string password;
};

struct SecurityProperties {
  std::string protocol;
  std::optional<CertsProperties> keystore;
  std::optional<CertsProperties> truststore;
};

struct EtcdCertsProperties {
  std::string location;
  std::string password;
};

struct EtcdSecurityProperties {
  std::string type;
  std::optional<EtcdCertsProperties> keystore;
  std::optional<EtcdCertsProperties> truststore;
  std::string certificate;
  std::string key_certificate;
  std::string certificate_authority;
};

// Each kind's own fields ------------------------------------------------------------------------

struct KafkaFields {
  std::string bootstrap_servers;
  std::optional<KafkaSecurityProperties> security_properties;
  std::optional<KafkaConnectProperties> kafka_connect_properties;
  std::optional<KafkaSchemaRegistryProperties> schema_registry_properties;
  std::optional<KsqlDbProperties> ksql_db_properties;
  std::vector<KafkaAdditionalProperty> additional_properties;
};

struct RabbitFields {
  std::string url;
  std::string vhost;
  std::string management_host;
  std::string username;
  std::string password;
};

struct ArtemisFields {
  std::string url;
  std::string management_address;
  std::string username;
  std::string password;
  std::optional<SecurityProperties> security_properties;
};

struct UrlLoginFields {
  std::string url;
  std::string username;
  std::string password;
};
using NatsFields = UrlLoginFields;
using RedisFields = UrlLoginFields;
using TarantoolFields = UrlLoginFields;

struct EtcdFields {
  std::string host;
  std::string username;
  std::string password;
  std::string timeout;
  std::optional<EtcdSecurityProperties> security_properties;
};

// Typed models ----------------------------------------------------------------------------------

struct BaseBroker {
  int64_t id = 0;
  std::string name;
  BrokerType type;
  bool enabled = false;
  bool verified = false;
  Warnings warnings;

  const std::string& GetName() const { return name; }
  const BrokerType& GetType() const { return type; }
  const Warnings& GetWarnings() const { return warnings; }
  void SetWarnings(Warnings w) { warnings = std::move(w); }
};

struct KafkaBroker : BaseBroker, KafkaFields {
  std::optional<KafkaMetricsConfig> metrics_config;
};
struct RabbitBroker : BaseBroker, RabbitFields {};
struct ArtemisBroker : BaseBroker, ArtemisFields {};
struct NatsBroker : BaseBroker, NatsFields {};
struct RedisBroker : BaseBroker, RedisFields {};
struct TarantoolBroker : BaseBroker, TarantoolFields {};
struct EtcdBroker : BaseBroker, EtcdFields {};

// Management records ----------------------------------------------------------------------------

class BrokerDTOInterface {
 public:
  virtual ~BrokerDTOInterface() = default;
  virtual std::optional<bool> GetEnabled() const = 0;
  virtual std::optional<int64_t> GetID() const = 0;
  virtual std::optional<std::string> GetLastError() const = 0;
  virtual std::string GetName() const = 0;
  virtual BrokerType GetType() const = 0;
  virtual std::optional<bool> GetVerified() const = 0;
  virtual Warnings GetWarnings() const = 0;
  virtual void SetID(std::optional<int64_t> id) = 0;
  virtual void SetLastError(std::optional<std::string> last_error) = 0;
  virtual void SetVerified(std::optional<bool> verified) = 0;
  virtual void SetWarnings(Warnings warnings) = 0;
};

struct BrokerDTOBase : BrokerDTOInterface {
  std::optional<int64_t> id;
  std::string name;
  BrokerType type;
  std::optional<bool> enabled;
  std::optional<bool> verified;
  std::optional<std::string> last_error;
  Warnings warnings;

  std::optional<bool> GetEnabled() const override { return enabled; }
  std::optional<int64_t> GetID() const override { return id; }
  std::optional<std::string> GetLastError() const override { return last_error; }
  std::string GetName() const override { return name; }
  BrokerType GetType() const override { return type; }
  std::optional<bool> GetVerified() const override { return verified; }
  Warnings GetWarnings() const override { return warnings; }
  void SetID(std::optional<int64_t> v) override { id = v; }
  void SetLastError(std::optional<std::string> v) override { last_error = std::move(v); }
  void SetVerified(std::optional<bool> v) override { verified = v; }
  void SetWarnings(Warnings v) override { warnings = std::move(v); }
};

struct KafkaBrokerDTO : BrokerDTOBase, KafkaFields {};
struct RabbitBrokerDTO : BrokerDTOBase, RabbitFields {};
struct ArtemisBrokerDTO : BrokerDTOBase, ArtemisFields {};
struct NatsBrokerDTO : BrokerDTOBase, NatsFields {};
struct RedisBrokerDTO : BrokerDTOBase, RedisFields {};
struct TarantoolBrokerDTO : BrokerDTOBase, TarantoolFields {};
struct EtcdBrokerDTO : BrokerDTOBase, EtcdFields {};

}  // namespace vorn::core::model
