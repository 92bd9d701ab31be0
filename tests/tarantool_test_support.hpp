// The Tarantool tests' stored broker of the tests' own server.
#pragma once

#include <string>

#include "internal/core/model/broker.hpp"
#include "tests/support/tarantool.hpp"

namespace vorn::tarantool {

inline std::string TestAddress() { return "127.0.0.1:" + std::to_string(testing::TarantoolPort()); }

// An enabled, verified broker record with the test server's user and password.
inline core::model::Broker StoredBroker(std::string name, std::string url = TestAddress(),
                                        std::string password = testing::kTarantoolPassword) {
  core::model::Broker b;
  b.id = 1;
  b.name = std::move(name);
  b.type = "TARANTOOL";
  b.enabled = true;
  b.verified = true;
  b.properties = core::model::EncryptedProperties(
      core::model::StringMap{{"url", std::move(url)},
                             {"tarantool.username", testing::kTarantoolUser},
                             {"tarantool.password", std::move(password)}});
  return b;
}

}  // namespace vorn::tarantool
