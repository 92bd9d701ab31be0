#include "tests/support/tarantool.hpp"

#include "tests/support/script_server.hpp"

namespace vorn::testing {
namespace {

ScriptServer& Server() {
  static ScriptServer s("test-tarantool.sh", "VORN_TEST_TARANTOOL_DIR", "tarantool");
  return s;
}

}  // namespace

void StartTarantool() { Server().Start(); }
void StopTarantool() { Server().Stop(); }
uint16_t TarantoolPort() { return Server().Port(); }

}  // namespace vorn::testing
