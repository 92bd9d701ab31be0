// Applying client TLS settings to the libraries that make connections: an OpenSSL SSL_CTX and SSL,
// a libcurl easy handle, and librdkafka's configuration. Each keeps the settings' meaning: the
// server's chain is always verified (against the trust store's roots, or the system's), its host
// name only when the settings say so.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/error.hpp"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vorn::core::tlsconfig {

// Protocol range, cipher list, peer verification, trusted roots and the client certificate.
Status ApplyToSslCtx(SSL_CTX* ctx, const ClientTLSConfig& cfg);
// Per connection: the server name sent (SNI, for a host name) and, when the settings check host
// names, the name the certificate must carry (a host name or an IP address).
Status ApplyToSsl(SSL* ssl, const ClientTLSConfig& cfg, std::string_view host);
// After the handshake: "server did not provide certificates" when the server sent none.
Status CheckPeerCertificate(SSL* ssl);

// A libcurl easy handle (CURL*): verification, host name check, protocol range, cipher list,
// trusted roots (only the trust store's when one is given) and the client certificate. The
// handle copies what it is given.
Status ApplyToCurl(void* curl, const ClientTLSConfig& cfg);
// The same as a step an HTTP client runs on each of its handles.
std::function<Status(void* curl)> CurlApplier(ClientTLSConfig cfg);

// librdkafka's configuration entries for the settings (with "security.protocol" set by the
// caller): "ssl.ca.pem" when a trust store is given (else OpenSSL's default roots),
// "ssl.certificate.pem" and "ssl.key.pem", "ssl.cipher.suites",
// "ssl.endpoint.identification.algorithm" ("https" or "none") and
// "enable.ssl.certificate.verification" "true". librdkafka has no setting for the protocol
// range; the process's OpenSSL defaults (TLS 1.2 and later here) apply.
std::vector<std::pair<std::string, std::string>> LibrdkafkaConfig(const ClientTLSConfig& cfg);

}  // namespace vorn::core::tlsconfig
