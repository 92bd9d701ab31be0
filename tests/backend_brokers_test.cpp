// The broker registry of the running backend: every kind of the list is registered at start-up
// (with the stand-in while this build has no adapter for it), a name held by another broker is a
// conflict, and the answers carry no secret.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/backend.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

TEST(BackendBrokersTest, EveryKindIsStoredThroughItsDescriptor) {
  Backend b(VORN_BINARY);
  ASSERT_TRUE(b.Start()) << b.Err();
  auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
    auto a = HttpRequest(b.Port(), method, target, body, {"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  };
  struct Case {
    const char* type;
    const char* settings;
    // The last error's beginning for a kind whose adapter is built (its broker is unreachable);
    // null for a kind still served by the stand-in.
    const char* verified_error = nullptr;
  };
  const Case kinds[] = {
      {"KAFKA", R"("bootstrapServers":"127.0.0.1:1")"},
      {"RABBITMQ", R"("url":"amqp://guest:amqp-secret@127.0.0.1:1")"},
      {"ARTEMIS", R"("url":"tcp://127.0.0.1:1?user=a&password=artemis-secret")"},
      {"TARANTOOL", R"("url":"u:tnt-secret@127.0.0.1:1")"},
      {"REDIS", R"("url":"redis://127.0.0.1:1","password":"redis-secret")"},
      {"ETCD", R"("host":"http://u:etcd-secret@127.0.0.1:1")"},
      {"NATS", R"("url":"nats://u:nats-secret@127.0.0.1:1")", "failed to connect to nats broker: "},
  };
  for (const Case& k : kinds) {
    std::string name = std::string("b-") + k.type;
    HttpAnswer added = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    ASSERT_EQ(added.status, 201) << k.type << ": " << added.body;
    const std::string last_error =
        k.verified_error != nullptr
            ? std::string(R"("lastError":")") + k.verified_error
            : R"("lastError":"not verified: this build has no adapter for )" +
                  std::string(k.type) + R"( brokers yet")";
    EXPECT_NE(added.body.find(last_error), std::string::npos) << added.body;
    EXPECT_EQ(added.body.find("secret"), std::string::npos) << added.body;

    HttpAnswer again = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    EXPECT_EQ(again.status, 409) << again.body;
  }
  HttpAnswer listed = call("GET", "/core/brokers/management", "");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"("pageCount":1)"), std::string::npos) << listed.body;
  EXPECT_EQ(b.Stop(), 0);
  EXPECT_EQ(b.Err().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
