// A client's own TCP connection to a server, over TLS where asked, for the clients that speak a
// broker's binary protocol themselves: every wait ends at the caller's deadline or stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/error.hpp"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vorn::core::tlsconfig {

// A wait that ended at its deadline before any byte of a read came.
inline const Error kErrIdle = Error::Sentinel("i/o timeout");

struct ClientSocket {
  using Clock = std::chrono::steady_clock;

  int fd = -1;  // non-blocking
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;  // set over TLS

  ClientSocket() = default;
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // Waits until the socket is ready for `events`: kErrCanceled once `stop` is requested, kErrIdle
  // at the deadline.
  Status Wait(short events, Clock::time_point deadline, std::stop_token stop);
  // Waits as the TLS layer asks after a call that could not finish (its result `rc`); any other
  // failure is "<what>: <the TLS layer's reason>".
  Status WaitSsl(int rc, std::string_view what, Clock::time_point deadline, std::stop_token stop);
  // Writes all of `data`.
  Status Write(std::string_view data, Clock::time_point deadline, std::stop_token stop);
  // Reads exactly n bytes; kErrIdle only when the deadline came before the first byte.
  Status Read(char* out, size_t n, Clock::time_point deadline, std::stop_token stop);
};

// Connects to the first address of `host`:`port` that takes the connection (TCP_NODELAY), then
// with `tls` does the TLS handshake and checks the server's certificate. Fails with
// "dial tcp <host>:<port>: <why>" when no address took it, else with the TLS layer's reason.
Result<std::unique_ptr<ClientSocket>> DialClientSocket(const std::string& host,
                                                       const std::string& port,
                                                       const ClientTLSConfig* tls,
                                                       ClientSocket::Clock::time_point deadline,
                                                       std::stop_token stop);

}  // namespace vorn::core::tlsconfig
