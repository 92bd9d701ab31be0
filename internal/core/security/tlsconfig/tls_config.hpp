// Client TLS settings built from the trust and key stores a user stored with a broker or one of its
// services: PEM, PKCS#12 and JKS files chosen by extension, the mutual-TLS flag, the endpoint
// identification algorithm (host name check), cipher suites and protocol versions. The result is
// plain data that every client library here takes: apply it to an OpenSSL SSL_CTX and SSL, to a
// libcurl handle, or turn it into librdkafka settings (tls_apply.hpp).
//
// Without a trust store the system's trusted roots are used. Every failure names the store file
// and ends the call; there is never a fallback to an unencrypted or unverified connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::core::tlsconfig {

// The wire versions of the protocol names.
inline constexpr int kTLS10 = 0x0301;
inline constexpr int kTLS11 = 0x0302;
inline constexpr int kTLS12 = 0x0303;
inline constexpr int kTLS13 = 0x0304;
inline constexpr int kDefaultMinVersion = kTLS12;

struct Options {
  std::string truststore_location;  // blank: the system's trusted roots
  std::string truststore_password;
  std::string keystore_location;  // blank: no client certificate
  std::string keystore_password;
  std::string key_password;  // the key's own password in a JKS store (blank: the store's)
  bool mtls = false;         // the server requires a client certificate
  // Any non-blank value turns the host name check on; blank verifies the chain only.
  std::string endpoint_identification_algorithm;
  std::vector<std::string> cipher_suites;  // standard (IANA) names; empty: the defaults
  std::vector<std::string> protocols;      // "TLSv1" ... "TLSv1.3"; empty: TLS 1.2 and later
};

struct ClientTLSConfig {
  int min_version = kDefaultMinVersion;
  int max_version = 0;  // 0: the TLS layer's highest
  // The chosen suites (standard names, in the order given) and the same as an OpenSSL cipher
  // list; both empty for the library's defaults. They govern TLS 1.2 and earlier; TLS 1.3 keeps
  // its own suites.
  std::vector<std::string> cipher_suites;
  std::string openssl_cipher_list;
  // The trusted roots: the system's, or exactly the trust store's certificates (PEM).
  bool use_system_roots = true;
  std::string ca_pem;
  // The client certificate chain (PEM, leaf first) and its unencrypted private key (PKCS#8 PEM),
  // both empty when no key store was given. The key is a secret: it is wiped when the settings
  // are destroyed and must never be logged.
  std::string client_cert_pem;
  std::string client_key_pem;
  // The server's host name is checked against its certificate; the chain is always verified.
  bool verify_hostname = false;

  ClientTLSConfig() = default;
  ClientTLSConfig(const ClientTLSConfig&) = default;
  ClientTLSConfig(ClientTLSConfig&&) = default;
  ClientTLSConfig& operator=(const ClientTLSConfig&) = default;
  ClientTLSConfig& operator=(ClientTLSConfig&&) = default;
  ~ClientTLSConfig();

  bool HasClientCertificate() const { return !client_cert_pem.empty(); }
};

// The settings of `options`, or the first failure: "keystore location is required for mTLS",
// "unsupported TLS protocol %q", "unsupported cipher suite %q", "load truststore %s: %w",
// "load keystore %s: %w". Store files are read on every call.
Result<ClientTLSConfig> BuildClientTLSConfig(const Options& options);

// A certificate chain with its private key from PEM texts (the same text may serve as both): the
// certificates in order, the first of which must match the key, and the first unencrypted key.
struct CertificateWithKey {
  std::string chain_pem;
  std::string key_pem;  // PKCS#8
  ~CertificateWithKey();
};
Result<CertificateWithKey> BuildCertificateWithKey(std::string_view cert_pem,
                                                   std::string_view key_pem);

// The standard names of the cipher suites the TLS layer offers for a choice (authenticated and
// encrypting ones, recommended and legacy), with their OpenSSL names.
struct CipherSuiteInfo {
  std::string name;          // "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"
  std::string openssl_name;  // "ECDHE-RSA-AES128-GCM-SHA256"
  bool tls13_only = false;
};
const std::vector<CipherSuiteInfo>& AvailableCipherSuites();

// The extension of a store location: from the last "." after the last "/", the dot included;
// empty when there is none.
std::string_view StoreExtension(std::string_view location);

}  // namespace vorn::core::tlsconfig
