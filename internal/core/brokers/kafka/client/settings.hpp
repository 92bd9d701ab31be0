// The librdkafka settings of a stored Kafka broker: bootstrap servers, the security protocol, the
// SASL login cut out of the JAAS text, and TLS through the client TLS settings. The fingerprint
// names the settings (a digest, never the secrets themselves): the handle cache keys by it, so a
// changed broker gets new handles on its next operation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::client {

struct SaslCredentials {
  std::string username;
  std::string password;
};

struct ConnectionSettings {
  std::vector<std::string> bootstrap_servers;
  // librdkafka configuration entries (secrets included: never log them).
  std::vector<std::pair<std::string, std::string>> config;
  std::string fingerprint;  // hex SHA-256 over the entries
  // The same settings for the client's own first look at the cluster (broker_probe.hpp): TLS when
  // set, and the SASL mechanism ("" for none) with its login.
  std::optional<core::tlsconfig::ClientTLSConfig> tls;
  std::string sasl_mechanism;
  SaslCredentials sasl;
};

// The bootstrap text split at every "," with white space trimmed around each piece; empty pieces
// are kept.
std::vector<std::string> SplitAddresses(std::string_view servers);

// username="..." followed (on the same line) by password="..."; both empty when that is missing.
SaslCredentials ParseJaasCredentials(std::string_view jaas);

// "failed to build TLS config: %w", "failed to build SASL mechanism: %w" (wrapping "unsupported
// SASL mechanism: %s").
Result<ConnectionSettings> BuildConnectionSettings(const KafkaBroker& broker);

}  // namespace vorn::kafka::client
