#include "internal/platform/base/tls_error.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace vorn {

std::string TlsErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "the server closed the connection";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

bool TlsWaits(SSL* ssl, int rc, bool& wants_write) {
  switch (SSL_get_error(ssl, rc)) {
    case SSL_ERROR_WANT_READ:
      wants_write = false;
      return true;
    case SSL_ERROR_WANT_WRITE:
      wants_write = true;
      return true;
    default:
      return false;
  }
}

bool SetTlsPeer(SSL* ssl, const std::string& host, bool check) {
  in6_addr ip{};
  const bool is_ip =
      ::inet_pton(AF_INET, host.c_str(), &ip) == 1 || ::inet_pton(AF_INET6, host.c_str(), &ip) == 1;
  if (!is_ip && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
  if (!check) return true;
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return is_ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
               : SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string CertificateRefusal(const SSL* ssl) {
  const long v = SSL_get_verify_result(ssl);
  if (v == X509_V_OK) return "";
  return std::string("the server's certificate is not accepted: ") +
         X509_verify_cert_error_string(v);
}

}  // namespace vorn
