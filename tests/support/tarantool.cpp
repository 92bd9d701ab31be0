#include "tests/support/tarantool.hpp"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/process.hpp"

#ifndef VORN_SOURCE_DIR
#define VORN_SOURCE_DIR "."
#endif

namespace vorn::testing {
namespace {

std::string g_dir;
bool g_own = false;
uint16_t g_port = 0;

void RunScript(const std::string& cmd, const std::string& dir) {
  auto p = Process::Start(
      {"/bin/bash", std::string(VORN_SOURCE_DIR) + "/scripts/test-tarantool.sh", cmd, dir},
      TempDir());
  auto status = p.Wait(std::chrono::seconds(60));
  if (!status || *status != 0) {
    throw std::runtime_error("test-tarantool.sh " + cmd + " failed: " + p.Err());
  }
}

}  // namespace

void StartTarantool() {
  if (g_port != 0) return;
  if (const char* dir = std::getenv("VORN_TEST_TARANTOOL_DIR"); dir != nullptr && *dir != '\0') {
    g_dir = dir;
  } else {
    g_dir = TempDir() + "/tarantool";
    RunScript("start", g_dir);
    g_own = true;
  }
  g_port = static_cast<uint16_t>(std::stoi(ReadFile(g_dir + "/port")));
}

void StopTarantool() {
  if (g_own) RunScript("stop", g_dir);
  g_own = false;
  g_port = 0;
}

uint16_t TarantoolPort() { return g_port; }

}  // namespace vorn::testing
