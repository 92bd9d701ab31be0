#include "tests/support/postgres.hpp"

#include <filesystem>

#include "tests/support/script_server.hpp"

namespace vorn::testing {
namespace {

ScriptServer& Server() {
  static ScriptServer s("test-postgres.sh", "VORN_TEST_PG_DIR", "pg");
  return s;
}

}  // namespace

void StartPostgres() {
  Server().Start([](const std::string& base) {
    // The server runs as another user, who must be able to enter the folder.
    std::filesystem::permissions(base, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
  });
}

void StopPostgres() { Server().Stop(); }

uint16_t PostgresPort() { return Server().Port(); }

std::string PostgresSocketDir() { return std::filesystem::absolute(Server().Dir()).string(); }

std::string PostgresURL() {
  return "postgres://postgres@127.0.0.1:" + std::to_string(PostgresPort()) +
         "/postgres?sslmode=disable";
}

}  // namespace vorn::testing
