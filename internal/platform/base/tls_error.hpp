// The text of OpenSSL's errors, for the clients that make their own TLS connections.
#pragma once

#include <string>

namespace vorn {

// The first error OpenSSL queued on this thread, as text, and the queue cleared; with none queued
// (a TLS call that failed as its peer hung up), "the server closed the connection".
std::string TlsErrorText();

}  // namespace vorn
