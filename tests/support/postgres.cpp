#include "tests/support/postgres.hpp"

#include <cstdlib>
#include <filesystem>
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

std::string Script() { return std::string(VORN_SOURCE_DIR) + "/scripts/test-postgres.sh"; }

void RunScript(const std::string& cmd, const std::string& dir) {
  auto p = Process::Start({"/bin/bash", Script(), cmd, dir}, TempDir());
  auto status = p.Wait(std::chrono::seconds(120));
  if (!status || *status != 0) {
    throw std::runtime_error("test-postgres.sh " + cmd + " failed: " + p.Err());
  }
}

}  // namespace

void StartPostgres() {
  if (g_port != 0) return;
  if (const char* dir = std::getenv("VORN_TEST_PG_DIR"); dir != nullptr && *dir != '\0') {
    g_dir = dir;
  } else {
    // The server runs as another user, who must be able to enter the folder.
    std::string base = TempDir();
    std::filesystem::permissions(base, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
    g_dir = base + "/pg";
    RunScript("start", g_dir);
    g_own = true;
  }
  std::string port = ReadFile(g_dir + "/port");
  g_port = static_cast<uint16_t>(std::stoi(port));
}

void StopPostgres() {
  if (g_own) RunScript("stop", g_dir);
  g_own = false;
  g_port = 0;
}

uint16_t PostgresPort() { return g_port; }

std::string PostgresURL() {
  return "postgres://postgres@127.0.0.1:" + std::to_string(g_port) + "/postgres?sslmode=disable";
}

}  // namespace vorn::testing
