#include "internal/platform/base/tls_error.hpp"

#include <openssl/err.h>

namespace vorn {

std::string TlsErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "the server closed the connection";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace vorn
