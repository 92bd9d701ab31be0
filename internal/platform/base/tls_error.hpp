// The text of OpenSSL's errors, and the pieces of a TLS client connection the clients that make
// their own share.
#pragma once

#include <openssl/types.h>

#include <string>

namespace vorn {

// The first error OpenSSL queued on this thread, as text, and the queue cleared; with none queued
// (a TLS call that failed as its peer hung up), "the server closed the connection".
std::string TlsErrorText();

// Whether the TLS call on `ssl` that returned `rc` only waits for its socket: to take bytes
// (`wants_write` set) or to give some (`wants_write` cleared); false when the call failed.
bool TlsWaits(SSL* ssl, int rc, bool& wants_write);

// Names `host` (a name or an IP address) as the server `ssl` connects to: a name goes as the
// server name, and with `check` the server's certificate must name the host (a wildcard only as
// a whole label); false when that cannot be set.
bool SetTlsPeer(SSL* ssl, const std::string& host, bool check);

// Why the handshake on `ssl` refused the server's certificate ("the server's certificate is not
// accepted: ..."); empty when it did not.
std::string CertificateRefusal(const SSL* ssl);

}  // namespace vorn
