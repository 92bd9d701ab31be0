#include "internal/core/brokers/kafka/client/settings.hpp"

#include <openssl/evp.h>
#include <re2/re2.h>

#include <algorithm>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::kafka::client {
namespace {

// Both values on one line: nothing between them is a line end. RE2 reads any length of text in
// time and memory bounded by the pattern, where a backtracking matcher recursed once per character.
const re2::RE2& JaasPattern() {
  static const re2::RE2 re(R"re(username="([^"]+)"[^\r\n]*password="([^"]+)")re");
  return re;
}

// SHA-256 looked up once: the settings of a broker are made for every operation, and a digest
// named by EVP_sha256() is looked up in the providers on every use.
const EVP_MD* Sha256() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

std::string HexDigest(const std::vector<std::pair<std::string, std::string>>& entries) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, Sha256(), nullptr);
  for (const auto& [k, v] : entries) {
    // Length-prefixed, so no two lists digest alike.
    for (const std::string* s : {&k, &v}) {
      const uint64_t n = s->size();
      EVP_DigestUpdate(ctx, &n, sizeof n);
      EVP_DigestUpdate(ctx, s->data(), s->size());
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitAddresses(std::string_view servers) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = servers.find(',', start);
    std::string_view piece = servers.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    out.emplace_back(text::TrimSpace(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

SaslCredentials ParseJaasCredentials(std::string_view jaas) {
  SaslCredentials c;
  if (!re2::RE2::PartialMatch(re2::StringPiece(jaas.data(), jaas.size()), JaasPattern(),
                              &c.username, &c.password)) {
    return {};
  }
  return c;
}

Result<ConnectionSettings> BuildConnectionSettings(const KafkaBroker& broker) {
  ConnectionSettings s;
  s.bootstrap_servers = SplitAddresses(broker.bootstrap_servers);
  std::string joined;
  for (const auto& a : s.bootstrap_servers) {
    if (a.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += a;
  }
  auto& c = s.config;
  c.emplace_back("bootstrap.servers", joined);
  // Opening a connection (TCP, TLS and SASL) is bounded by 10 s.
  c.emplace_back("socket.connection.setup.timeout.ms", "10000");
  c.emplace_back("broker.address.family", "any");

  bool tls = false, sasl = false;
  const auto& sec = broker.security_properties;
  if (sec && !sec->protocol.empty()) {
    const std::string& p = sec->protocol;
    tls = p == "SSL" || p == "SASL_SSL";
    sasl = p == "SASL_PLAINTEXT" || p == "SASL_SSL";
  }
  c.emplace_back("security.protocol",
                 tls ? (sasl ? "sasl_ssl" : "ssl") : (sasl ? "sasl_plaintext" : "plaintext"));
  if (tls) {
    core::tlsconfig::Options o;
    o.truststore_location = sec->truststore_location;
    o.truststore_password = sec->truststore_password;
    o.keystore_location = sec->keystore_location;
    o.keystore_password = sec->keystore_password;
    o.key_password = sec->key_password;
    o.mtls = sec->mtls;
    o.endpoint_identification_algorithm = sec->endpoint_identification_algorithm;
    o.cipher_suites = sec->cipher_suites;
    o.protocols = sec->ssl_protocols;
    auto cfg = core::tlsconfig::BuildClientTLSConfig(o);
    if (!cfg) return FailWrap("failed to build TLS config", cfg.error());
    for (auto& kv : core::tlsconfig::LibrdkafkaConfig(*cfg)) c.push_back(std::move(kv));
    s.tls = std::move(*cfg);
  }
  if (sasl) {
    const std::string& mech = sec->sasl_mechanism;
    if (mech != "PLAIN" && mech != "SCRAM-SHA-256" && mech != "SCRAM-SHA-512") {
      return FailWrap("failed to build SASL mechanism",
                      Error("unsupported SASL mechanism: " + mech));
    }
    SaslCredentials cred = ParseJaasCredentials(sec->sasl_jaas_config);
    c.emplace_back("sasl.mechanisms", mech);
    c.emplace_back("sasl.username", cred.username);
    c.emplace_back("sasl.password", cred.password);
    s.sasl_mechanism = mech;
    s.sasl = std::move(cred);
  }
  s.fingerprint = HexDigest(c);
  return s;
}

}  // namespace vorn::kafka::client
