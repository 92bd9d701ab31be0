// The NATS servers of the tests (scripts/test-nats.sh): the CTest fixture's, named by
// VORN_TEST_NATS_DIR, or, for a test program run by hand, ones it starts itself.
#pragma once

#include <string>

namespace vorn::testing {

struct NatsServers {
  int open = 0;   // no authentication
  int user = 0;   // user "vorn-test" with `password`
  int token = 0;  // `token`
  // Servers asking for TLS: certificates for 127.0.0.1 and localhost signed by the CA in
  // `ca_file`; one signed by another CA; one for another host.
  int tls = 0;
  int tls_untrusted = 0;
  int tls_misnamed = 0;
  std::string password;
  std::string token_text;
  std::string ca_file;
};

// Starts the servers on first use; fails the process when they cannot start.
const NatsServers& Nats();

}  // namespace vorn::testing
