#include "tests/redis/redis_fixture.hpp"

#include <unistd.h>

#include <sstream>

namespace vorn::redis::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

RedisServers& RedisServers::Get() {
  static RedisServers s = [] {
    RedisServers r;
    if (const char* d = std::getenv("VORN_TEST_REDIS_DIR"); d != nullptr && *d != '\0') {
      r.dir = d;
    } else {
      r.dir = "/tmp/vorn-redis-" + std::to_string(::getpid());
      r.own = true;
      const std::string cmd = std::string("/bin/bash ") + VORN_SOURCE_DIR +
                              "/scripts/test-redis.sh start " + r.dir + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) r.dir.clear();
    }
    if (!r.dir.empty()) {
      r.port = ReadFile(r.dir + "/port");
      r.auth_port = ReadFile(r.dir + "/auth_port");
      r.password = ReadFile(r.dir + "/password");
      r.user_password = ReadFile(r.dir + "/user_password");
    }
    if (r.own) {
      static const std::string dir = r.dir;
      std::atexit([] {
        const std::string cmd = std::string("/bin/bash ") + VORN_SOURCE_DIR +
                                "/scripts/test-redis.sh stop " + dir + " >/dev/null";
        (void)std::system(cmd.c_str());
      });
    }
    return r;
  }();
  return s;
}

void RedisTest::SetUp() {
  const auto& s = RedisServers::Get();
  ASSERT_FALSE(s.port.empty()) << "no Redis server for the tests";
  connections_ = std::make_shared<ConnectionService>([this] { return cache_on_; });
  brokers_ = std::make_shared<BrokerService>(std::make_shared<RedisBrokerStorage>(), connections_,
                                             nullptr);
  for (const char* n : {"plain", "auth", "user", "dead"}) brokers_->storage().AddBroker(Broker(n));
  client::Settings direct;
  direct.address = "127.0.0.1:" + s.port;
  direct_ = std::make_unique<client::Client>(direct);
  Cmd({"FLUSHALL"});
}

void RedisTest::TearDown() {
  if (direct_) Cmd({"FLUSHALL"});
}

RedisBroker RedisTest::Broker(const std::string& name) const {
  const auto& s = RedisServers::Get();
  RedisBroker b;
  b.name = name;
  b.type = std::string(kType);
  b.enabled = true;
  b.verified = true;
  if (name == "plain") b.url = "127.0.0.1:" + s.port;
  if (name == "auth") {
    b.url = "127.0.0.1:" + s.auth_port;
    b.password = s.password;
  }
  if (name == "user") {
    b.url = "127.0.0.1:" + s.auth_port;
    b.username = "tester";
    b.password = s.user_password;
  }
  if (name == "dead") b.url = "127.0.0.1:1";
  return b;
}

client::Reply RedisTest::Cmd(const client::Args& args) {
  auto r = direct_->Do({}, args);
  EXPECT_TRUE(r) << args.front() << ": " << (r ? "" : r.error().Text());
  return r ? *r : client::Reply{};
}

}  // namespace vorn::redis::testing
