// Test support: the tests' own Tarantool server with the user "vorn" and the stand-in queue
// module. Under CTest a fixture starts it once (scripts/test-tarantool.sh) and names its folder in
// VORN_TEST_TARANTOOL_DIR; a test program run by hand starts one of its own through the script.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::testing {

void StartTarantool();
void StopTarantool();
uint16_t TarantoolPort();
inline constexpr const char* kTarantoolUser = "vorn";
inline constexpr const char* kTarantoolPassword = "vorn-test-secret";

}  // namespace vorn::testing
