// The tests' Redis servers (scripts/test-redis.sh, started once per CTest run as the fixture
// "redis"; a test program run by hand starts its own) and the area's services over them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "internal/core/brokers/redis/client/client.hpp"
#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "internal/core/brokers/redis/service/connection_service.hpp"

namespace vorn::redis::testing {

struct RedisServers {
  std::string dir;
  std::string port, auth_port, password, user_password;
  bool own = false;

  static RedisServers& Get();
};

class RedisTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Brokers "plain" (no password), "auth" (the default user's password), "user" (user and
  // password) and "dead" (nothing listens).
  RedisBroker Broker(const std::string& name) const;
  // A direct client of the server without a password, for fixtures and checks.
  client::Reply Cmd(const client::Args& args);

  bool cache_on_ = false;
  std::shared_ptr<ConnectionService> connections_;
  std::shared_ptr<BrokerService> brokers_;
  std::unique_ptr<client::Client> direct_;
};

}  // namespace vorn::redis::testing
