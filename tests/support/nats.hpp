// The NATS servers of the tests (scripts/test-nats.sh): the CTest fixture's, named by
// VORN_TEST_NATS_DIR, or, for a test program run by hand, ones it starts itself.
#pragma once

#include <string>

namespace vorn::testing {

struct NatsServers {
  int open = 0;   // no authentication
  int user = 0;   // user "vorn-test" with `password`
  int token = 0;  // `token`
  std::string password;
  std::string token_text;
};

// Starts the servers on first use; fails the process when they cannot start.
const NatsServers& Nats();

}  // namespace vorn::testing
