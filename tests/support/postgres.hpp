// Test support: the tests' own PostgreSQL server. Under CTest a fixture starts it once
// (scripts/test-postgres.sh) and names its folder in VORN_TEST_PG_DIR; a test program run by hand
// starts one of its own through the same script and stops it at the end.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::testing {

// Starts the server when no fixture did; call once before the tests (a GoogleTest environment).
void StartPostgres();
void StopPostgres();
uint16_t PostgresPort();
// The folder of the server's Unix socket (its port in the socket's name).
std::string PostgresSocketDir();
// "postgres://postgres@127.0.0.1:PORT/postgres?sslmode=disable".
std::string PostgresURL();

}  // namespace vorn::testing
