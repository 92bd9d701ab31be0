// Test support: TLS for the hostile servers (hostile_server.hpp). A certificate of the test's own,
// made in memory at run time, and a script that speaks TLS on the connection and runs a plain
// script of the test's behind it.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/hostile_server.hpp"

namespace vorn::testing {

// A self-signed certificate for 127.0.0.1 and localhost with its key; `ca_file` holds it (PEM)
// for clients to trust, removed with the object.
class TestCertificate {
 public:
  TestCertificate() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vorn test"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("certificate");
    char path[] = "/tmp/vorn-test-ca-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ca_file_ = path;
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, cert_);
    fclose(f);
  }
  ~TestCertificate() {
    std::remove(ca_file_.c_str());
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& ca_file() const { return ca_file_; }
  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string ca_file_;
};

// A script that runs `opening` in the clear (on the connection, and on the socket of `plain`),
// then completes a TLS handshake as the server of `cert` and carries the bytes between the
// connection and `plain`, which runs on a socket of its own. `opening` returns whether the
// connection goes on to TLS.
using TlsOpening = std::function<bool(HostilePeer& client, HostilePeer& plain)>;
inline HostileServer::Script OverTlsAfter(const TestCertificate& cert, HostileServer::Script plain,
                                          TlsOpening opening) {
  return [&cert, plain = std::move(plain), opening = std::move(opening)](HostilePeer& p) {
    // OpenSSL writes to a client that hung up: an error here, not the signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    std::atomic<bool> stopping{false};
    std::thread inner([&] {
      HostilePeer q(pair[1], stopping);
      plain(q);
      ::shutdown(pair[1], SHUT_RDWR);
    });
    HostilePeer mine(pair[0], stopping);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                          SSL_CTX_free);
    SSL_CTX_use_certificate(ctx.get(), cert.cert());
    SSL_CTX_use_PrivateKey(ctx.get(), cert.key());
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), p.fd());
    if (opening(p, mine) && SSL_accept(ssl.get()) == 1) {
      // Carries both ways until either side ends or the server stops.
      char buf[16384];
      bool open = true;
      while (open && !p.Stopping()) {
        pollfd fds[2] = {{p.fd(), POLLIN, 0}, {pair[0], POLLIN, 0}};
        if (SSL_pending(ssl.get()) == 0 && ::poll(fds, 2, 50) <= 0) continue;
        if (SSL_pending(ssl.get()) > 0 || (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
          const int n = SSL_read(ssl.get(), buf, sizeof buf);
          open = n > 0 && mine.Send(std::string_view(buf, static_cast<size_t>(n)));
        }
        if (open && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
          const ssize_t n = ::recv(pair[0], buf, sizeof buf, MSG_DONTWAIT);
          open = n > 0 && SSL_write(ssl.get(), buf, static_cast<int>(n)) == n;
        }
      }
    }
    ERR_clear_error();
    stopping = true;
    ::shutdown(pair[0], SHUT_RDWR);
    inner.join();
    ::close(pair[0]);
    ::close(pair[1]);
  };
}

// A script that greets in the clear with the first line `plain` sends (`rewrite` makes of it what
// goes out, e.g. adding a TLS demand), then goes on in TLS (OverTlsAfter).
inline HostileServer::Script OverTls(const TestCertificate& cert, HostileServer::Script plain,
                                     std::function<std::string(std::string)> rewrite) {
  return OverTlsAfter(cert, std::move(plain),
                      [rewrite = std::move(rewrite)](HostilePeer& client, HostilePeer& mine) {
                        std::string first = mine.ReadUntil("\r\n");
                        return first.find("\r\n") != std::string::npos &&
                               client.Send(rewrite(first));
                      });
}

// A PostgreSQL server's TLS opening: the client's SSLRequest is answered "S".
inline bool PostgresTlsOpening(HostilePeer& client, HostilePeer&) {
  return client.Read(8).size() == 8 && client.Send("S");
}

// The first line of a NATS greeting with its TLS demand added.
inline std::string AskingTls(std::string info) {
  const size_t brace = info.find('{');
  if (brace != std::string::npos) info.insert(brace + 1, "\"tls_required\":true,");
  return info;
}

}  // namespace vorn::testing
