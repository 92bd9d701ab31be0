// The Kafka kind's mapper between its management record, the stored broker and the typed model,
// and the property keys of the stored map (the ecosystem blocks' keys sit under
// "kafkaconnect.", "schemaregistry." and "ksqldb.").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::kafka {

// The Kafka property keys.
namespace keys {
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
}  // namespace keys

// The stored form of a header list: a JSON array of {"key", "value"} records; reading gives none
// for a text that is no such list.
std::string HeadersJSON(const std::vector<KafkaHeaderProperty>& headers);
std::optional<std::vector<KafkaHeaderProperty>> ReadHeadersJSON(const std::string& text);

// Writing fills the record in place: kind, name, the property keys of the record's settings, and
// the enabled flag when the record carries one. Keys are only added or overwritten.
class KafkaMapper : public core::brokers::FieldsMapper<KafkaBrokerDTO, KafkaBroker, KafkaFields> {
 public:
  KafkaMapper();
};

}  // namespace vorn::kafka
