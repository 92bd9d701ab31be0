// The broker registry of the running backend: every kind of the list is registered at start-up
// (with the stand-in while this build has no adapter for it; a kind with an adapter tries the
// broker, which is not there), a name held by another broker is a conflict, and the answers carry
// no secret: the management list carries each broker's full record, masked as the changes answer
// it, and such a record saved back keeps the stored secrets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // The start of the last error of a kind with an adapter (verification ran and failed); empty
    // for a kind still behind the stand-in.
    const char* verified_error = "";
  };
  const Case kinds[] = {
      {"KAFKA", R"("bootstrapServers":"127.0.0.1:1")", "failed to connect to Kafka broker: "},
      {"RABBITMQ", R"("url":"amqp://guest:amqp-secret@127.0.0.1:1")",
       "failed to connect via AMQP: amqp dial: dial tcp 127.0.0.1:1: "},
      {"ARTEMIS", R"("url":"tcp://127.0.0.127:1?user=a&password=artemis-secret")",
       "failed to access jolokia management: request failed: "},
      {"TARANTOOL", R"("url":"u:tnt-secret@127.0.0.1:1")",
       "failed to connect to tarantool broker: "},
      {"REDIS", R"("url":"redis://127.0.0.1:1","password":"redis-secret")",
       "dial tcp 127.0.0.1:1: Connection refused"},
      {"ETCD", R"("host":"http://u:etcd-secret@127.0.0.1:1")",
       "etcd request /v3/maintenance/status: Failed to connect"},
      {"NATS", R"("url":"nats://u:nats-secret@127.0.0.1:1")",
       "failed to connect to nats broker: "},
  };
  std::vector<std::string> records;
  for (const Case& k : kinds) {
    std::string name = std::string("b-") + k.type;
    HttpAnswer added = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    ASSERT_EQ(added.status, 201) << k.type << ": " << added.body;
    if (*k.verified_error != '\0') {
      EXPECT_NE(added.body.find(std::string(R"("lastError":")") + k.verified_error),
                std::string::npos)
          << added.body;
      EXPECT_NE(added.body.find(R"("verified":false)"), std::string::npos) << added.body;
    } else {
      EXPECT_NE(added.body.find(R"("lastError":"not verified: this build has no adapter for )" +
                                std::string(k.type) + R"( brokers yet")"),
                std::string::npos)
          << added.body;
    }
    EXPECT_EQ(added.body.find("secret"), std::string::npos) << added.body;
    std::string record = added.body;
    if (!record.empty() && record.back() == '\n') record.pop_back();
    records.push_back(record);

    HttpAnswer again = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    EXPECT_EQ(again.status, 409) << again.body;
  }
  HttpAnswer listed = call("GET", "/core/brokers/management", "");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"("pageCount":1)"), std::string::npos) << listed.body;
  EXPECT_EQ(listed.body.find("secret"), std::string::npos) << listed.body;
  for (const std::string& record : records) {
    EXPECT_NE(listed.body.find(record), std::string::npos) << record << " not in " << listed.body;
  }
  HttpAnswer redis = call("GET", "/core/brokers/management?type=REDIS", "");
  EXPECT_NE(redis.body.find(R"("url":"127.0.0.1:1","password":"********")"), std::string::npos)
      << redis.body;
  // The Redis record saved back as listed: the stored password stays (a dropped one is not
  // masked in the answer).
  HttpAnswer saved = call("PUT", "/core/brokers/management", records[4]);
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body.find(R"("password":"********")"), std::string::npos) << saved.body;
  EXPECT_EQ(b.Stop(), 0);
  EXPECT_EQ(b.Err().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
