#include "internal/core/security/tlsconfig/tls_apply.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "internal/platform/httpclient/curl_api.hpp"

namespace vorn::core::tlsconfig {
namespace {

using httpclient::Curl;

struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

Error SslFailure(std::string_view what) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  if (reason) return Error(fmt::format("{}: {}", what, reason));
  return Error(std::string(what));
}

int NoPassword(char*, int, int, void*) { return -1; }

std::vector<std::unique_ptr<X509, X509Free>> Certificates(std::string_view pem) {
  std::vector<std::unique_ptr<X509, X509Free>> out;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)) out.emplace_back(x);
  ERR_clear_error();
  return out;
}

bool IsIPAddress(std::string_view host) {
  std::string h(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

long CurlVersion(int min, int max) {
  long lo = min >= kTLS13   ? CURL_SSLVERSION_TLSv1_3
            : min >= kTLS12 ? CURL_SSLVERSION_TLSv1_2
            : min >= kTLS11 ? CURL_SSLVERSION_TLSv1_1
                            : CURL_SSLVERSION_TLSv1_0;
  long hi = max == 0        ? CURL_SSLVERSION_MAX_DEFAULT
            : max >= kTLS13 ? CURL_SSLVERSION_MAX_TLSv1_3
            : max >= kTLS12 ? CURL_SSLVERSION_MAX_TLSv1_2
            : max >= kTLS11 ? CURL_SSLVERSION_MAX_TLSv1_1
                            : CURL_SSLVERSION_MAX_TLSv1_0;
  return lo | hi;
}

Status CurlCheck(CURLcode rc, std::string_view what) {
  if (rc == CURLE_OK) return {};
  return Failf("curl {}: {}", what, Curl().easy_strerror(rc));
}

Status SetBlob(CURL* curl, CURLoption option, const std::string& data, std::string_view what) {
  curl_blob blob;
  blob.data = const_cast<char*>(data.data());
  blob.len = data.size();
  blob.flags = CURL_BLOB_COPY;
  return CurlCheck(Curl().easy_setopt(curl, option, &blob), what);
}

}  // namespace

Status ApplyToSslCtx(SSL_CTX* ctx, const ClientTLSConfig& cfg) {
  if (!SSL_CTX_set_min_proto_version(ctx, cfg.min_version) ||
      !SSL_CTX_set_max_proto_version(ctx, cfg.max_version)) {
    return Fail(SslFailure("set TLS protocol versions"));
  }
  if (!cfg.openssl_cipher_list.empty() &&
      !SSL_CTX_set_cipher_list(ctx, cfg.openssl_cipher_list.c_str())) {
    return Fail(SslFailure("set cipher suites"));
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (cfg.use_system_roots) {
    if (!SSL_CTX_set_default_verify_paths(ctx)) return Fail(SslFailure("load the system roots"));
  } else {
    X509_STORE* store = X509_STORE_new();
    for (const auto& x : Certificates(cfg.ca_pem)) X509_STORE_add_cert(store, x.get());
    ERR_clear_error();
    SSL_CTX_set_cert_store(ctx, store);  // the context owns it
  }
  if (cfg.HasClientCertificate()) {
    auto chain = Certificates(cfg.client_cert_pem);
    if (chain.empty()) return Fail("client certificate: no certificate");
    if (!SSL_CTX_use_certificate(ctx, chain.front().get())) {
      return Fail(SslFailure("client certificate"));
    }
    SSL_CTX_clear_chain_certs(ctx);
    for (size_t i = 1; i < chain.size(); ++i) SSL_CTX_add1_chain_cert(ctx, chain[i].get());
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(cfg.client_key_pem.data(), static_cast<int>(cfg.client_key_pem.size())));
    std::unique_ptr<EVP_PKEY, PKeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    if (!key || !SSL_CTX_use_PrivateKey(ctx, key.get()) || !SSL_CTX_check_private_key(ctx)) {
      return Fail(SslFailure("client private key"));
    }
  }
  return {};
}

Status ApplyToSsl(SSL* ssl, const ClientTLSConfig& cfg, std::string_view host) {
  std::string h(host);
  bool ip = IsIPAddress(host);
  if (!ip && !h.empty() && !SSL_set_tlsext_host_name(ssl, h.c_str())) {
    return Fail(SslFailure("set server name"));
  }
  if (cfg.verify_hostname) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, h.c_str())
                : X509_VERIFY_PARAM_set1_host(param, h.c_str(), h.size());
    if (!ok) return Fail(SslFailure("set the expected host name"));
  }
  return {};
}

Status CheckPeerCertificate(SSL* ssl) {
  if (SSL_get0_peer_certificate(ssl) == nullptr) return Fail("server did not provide certificates");
  return {};
}

Status ApplyToCurl(void* handle, const ClientTLSConfig& cfg) {
  VORN_TRY(httpclient::LoadCurl());  // loaded already when the handle is the HTTP client's
  CURL* curl = static_cast<CURL*>(handle);
  VORN_TRY(CurlCheck(Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "verify peer"));
  VORN_TRY(
      CurlCheck(Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, cfg.verify_hostname ? 2L : 0L),
                "verify host"));
  VORN_TRY(CurlCheck(
      Curl().easy_setopt(curl, CURLOPT_SSLVERSION, CurlVersion(cfg.min_version, cfg.max_version)),
      "TLS versions"));
  if (!cfg.openssl_cipher_list.empty()) {
    VORN_TRY(CurlCheck(
        Curl().easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, cfg.openssl_cipher_list.c_str()),
        "cipher suites"));
  }
  if (!cfg.use_system_roots) {
    // Only the trust store's certificates: no bundle file or folder beside them.
    VORN_TRY(CurlCheck(Curl().easy_setopt(curl, CURLOPT_CAINFO, nullptr), "trusted roots"));
    VORN_TRY(CurlCheck(Curl().easy_setopt(curl, CURLOPT_CAPATH, nullptr), "trusted roots"));
    VORN_TRY(SetBlob(curl, CURLOPT_CAINFO_BLOB, cfg.ca_pem, "trusted roots"));
  }
  if (cfg.HasClientCertificate()) {
    VORN_TRY(SetBlob(curl, CURLOPT_SSLCERT_BLOB, cfg.client_cert_pem, "client certificate"));
    VORN_TRY(CurlCheck(Curl().easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM"), "client certificate"));
    VORN_TRY(SetBlob(curl, CURLOPT_SSLKEY_BLOB, cfg.client_key_pem, "client key"));
    VORN_TRY(CurlCheck(Curl().easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM"), "client key"));
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> LibrdkafkaConfig(const ClientTLSConfig& cfg) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("enable.ssl.certificate.verification", "true");
  out.emplace_back("ssl.endpoint.identification.algorithm", cfg.verify_hostname ? "https" : "none");
  if (!cfg.use_system_roots) out.emplace_back("ssl.ca.pem", cfg.ca_pem);
  if (cfg.HasClientCertificate()) {
    out.emplace_back("ssl.certificate.pem", cfg.client_cert_pem);
    out.emplace_back("ssl.key.pem", cfg.client_key_pem);
  }
  if (!cfg.openssl_cipher_list.empty())
    out.emplace_back("ssl.cipher.suites", cfg.openssl_cipher_list);
  return out;
}

std::function<Status(void* curl)> CurlApplier(ClientTLSConfig cfg) {
  return [cfg = std::move(cfg)](void* curl) { return ApplyToCurl(curl, cfg); };
}

}  // namespace vorn::core::tlsconfig
