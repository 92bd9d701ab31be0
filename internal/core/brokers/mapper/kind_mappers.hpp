// The per-kind mappers between the three shapes of a broker: the management record, the stored
// Broker with its flat property map, and the typed model an adapter works with. They own the
// property keys of the stored map; nothing else in the system reads those keys. None of them
// keeps state or fails.
#pragma once

#include <string_view>

#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"

namespace vorn::core::mapper {

// The Kafka property keys.
namespace kafka_keys {
inline constexpr std::string_view kBootstrapServers = "bootstrap.servers";
inline constexpr std::string_view kSecurityProtocol = "security.protocol";
inline constexpr std::string_view kSaslJaasConfig = "sasl.jaas.config";
inline constexpr std::string_view kSaslMechanism = "sasl.mechanism";
inline constexpr std::string_view kTruststoreLocation = "ssl.truststore.location";
inline constexpr std::string_view kTruststorePassword = "ssl.truststore.password";
inline constexpr std::string_view kKeystoreLocation = "ssl.keystore.location";
inline constexpr std::string_view kKeystorePassword = "ssl.keystore.password";
inline constexpr std::string_view kKeyPassword = "ssl.key.password";
inline constexpr std::string_view kMTLS = "ssl.mtls";
inline constexpr std::string_view kEndpointIdentificationAlgorithm =
    "ssl.endpoint.identification.algorithm";
inline constexpr std::string_view kCipherSuites = "ssl.cipher.suites";
inline constexpr std::string_view kProtocols = "ssl.protocols";
inline constexpr std::string_view kMetricsPort = "metrics.port";
inline constexpr std::string_view kMetricsType = "metrics.type";
inline constexpr std::string_view kMetricsSSL = "metrics.ssl";
inline constexpr std::string_view kMetricsUsername = "metrics.username";
inline constexpr std::string_view kMetricsPassword = "metrics.password";
}  // namespace kafka_keys

class KafkaMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerKafka); }
  // Fills the record in place: kind, name, the property keys of the record's settings, and the
  // enabled flag when the record carries one. Keys are only added or overwritten.
  void MapDTOToBroker(model::Broker& broker, const model::KafkaBrokerDTO& dto) const;
  model::KafkaBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::KafkaBroker MapEntityToInternal(const model::Broker& broker) const;
};

class RabbitMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerRabbitMQ); }
  void MapDTOToBroker(model::Broker& broker, const model::RabbitBrokerDTO& dto) const;
  model::RabbitBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  // An empty virtual host reads as "/" here (the management record keeps it empty).
  model::RabbitBroker MapEntityToInternal(const model::Broker& broker) const;
};

class ArtemisMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerArtemis); }
  void MapDTOToBroker(model::Broker& broker, const model::ArtemisBrokerDTO& dto) const;
  model::ArtemisBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::ArtemisBroker MapEntityToInternal(const model::Broker& broker) const;
};

class NatsMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerNats); }
  void MapDTOToBroker(model::Broker& broker, const model::NatsBrokerDTO& dto) const;
  model::NatsBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::NatsBroker MapEntityToInternal(const model::Broker& broker) const;
};

class RedisMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerRedis); }
  // The address is stored without a leading "rediss://" and then without a leading "redis://".
  void MapDTOToBroker(model::Broker& broker, const model::RedisBrokerDTO& dto) const;
  model::RedisBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::RedisBroker MapEntityToInternal(const model::Broker& broker) const;
};

class TarantoolMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerTarantool); }
  void MapDTOToBroker(model::Broker& broker, const model::TarantoolBrokerDTO& dto) const;
  model::TarantoolBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::TarantoolBroker MapEntityToInternal(const model::Broker& broker) const;
};

class EtcdMapper {
 public:
  model::BrokerType GetBrokerType() const { return model::BrokerType(model::kBrokerEtcd); }
  void MapDTOToBroker(model::Broker& broker, const model::EtcdBrokerDTO& dto) const;
  // The security block is always present after reading: type "NONE" when none is stored.
  model::EtcdBrokerDTO MapEntityToDTO(const model::Broker& broker) const;
  model::EtcdBroker MapEntityToInternal(const model::Broker& broker) const;
};

}  // namespace vorn::core::mapper
