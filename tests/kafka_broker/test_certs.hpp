// Certificates for the TLS tests: a CA, a server certificate for 127.0.0.1 and a client
// certificate, written as PEM files into a folder.
#pragma once

#include <string>

namespace vorn::testing::kafka {

struct TestCerts {
  std::string ca, server_cert, server_key, client_cert, client_key;
};
// Nothing (empty paths) when OpenSSL fails.
TestCerts WriteTestCerts(const std::string& dir);

}  // namespace vorn::testing::kafka
