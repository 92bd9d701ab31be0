// The Redis operations of the running backend: a broker verified against the tests' server with a
// password, operations answered through the composite's Redis slots, and errors as 400 {"message"}.
#include <gtest/gtest.h>

#include "tests/redis/redis_fixture.hpp"
#include "tests/support/backend.hpp"

namespace vorn::redis::testing {
namespace {

using vorn::testing::Backend;
using vorn::testing::HttpAnswer;
using vorn::testing::HttpRequest;

// A request with a JSON body to the running backend; an empty answer when none came.
HttpAnswer JsonCall(const Backend& b, const std::string& method, const std::string& target,
                    const std::string& body) {
  auto a = HttpRequest(b.Port(), method, target, body, {"Content-Type: application/json"});
  return a ? *a : HttpAnswer{};
}

TEST(RedisBackendTest, OperationsThroughTheComposite) {
  const auto& servers = RedisServers::Get();
  ASSERT_FALSE(servers.auth_port.empty());
  Backend b(VORN_BINARY);
  ASSERT_TRUE(b.Start()) << b.Err();
  auto call = [&](const std::string& method, const std::string& target,
                  const std::string& body = "") { return JsonCall(b, method, target, body); };
  HttpAnswer added = call("POST", "/core/brokers/management",
                          R"({"type":"REDIS","name":"r1","url":"redis://127.0.0.1:)" +
                              servers.auth_port + R"(","password":")" + servers.password + R"("})");
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_NE(added.body.find(R"("verified":true)"), std::string::npos) << added.body;
  EXPECT_EQ(added.body.find(servers.password), std::string::npos) << added.body;

  HttpAnswer review = call("GET", "/core/redis/brokers/r1/review");
  EXPECT_EQ(review.status, 200) << review.body;
  EXPECT_NE(review.body.find(R"("redisMode":"standalone")"), std::string::npos) << review.body;

  EXPECT_EQ(call("POST", "/core/redis/streams/r1/web").status, 200);
  HttpAnswer streams = call("GET", "/core/redis/streams/r1?search=WEB");
  EXPECT_NE(streams.body.find(R"("name":"stream_web")"), std::string::npos) << streams.body;
  HttpAnswer sent = call("POST", "/core/redis/messages/r1/stream_web/group",
                         R"({"payload":"from the api","type":"REDIS"})");
  EXPECT_EQ(sent.status, 200) << sent.body;
  HttpAnswer read = call("GET", "/core/redis/messages/r1/stream_web/group");
  EXPECT_NE(read.body.find(R"("payload":"from the api")"), std::string::npos) << read.body;
  EXPECT_NE(read.body.find(R"("hasNext":false)"), std::string::npos) << read.body;
  // Listings that come out empty answer "items": null.
  HttpAnswer none = call("GET", "/core/redis/messages/r1/stream_web/group/all?search=nowhere");
  EXPECT_EQ(none.body, "{\"hasNext\":false,\"items\":null}\n");
  HttpAnswer no_children = call("GET", "/core/redis/keys/r1/nothing_here");
  EXPECT_EQ(no_children.body, "{\"items\":null}\n");

  struct Refusal {
    const char* method;
    const char* target;
    const char* message;
  };
  const Refusal refusals[] = {
      {"GET", "/core/redis/keys/nope", R"({"message":"redis broker not found: nope"})"},
      {"POST", "/core/redis/streams/r1/web", R"({"message":"Stream web already exists"})"},
      {"POST", "/core/redis/deque/r1/dq/LSET/v",
       R"({"message":"Command \"LSET\" is not LPUSH or RPUSH."})"},
      {"POST", "/core/redis/list/r1/l/v?expiration=-1s",
       R"({"message":"expiration must be positive: -1s"})"},
  };
  for (const Refusal& r : refusals) {
    HttpAnswer a = call(r.method, r.target);
    EXPECT_EQ(a.status, 400) << r.target;
    EXPECT_NE(a.body.find(r.message), std::string::npos) << r.target << ": " << a.body;
  }
  HttpAnswer no_field = call("POST", "/core/redis/map/r1/h");
  EXPECT_EQ(no_field.status, 400);
  EXPECT_NE(no_field.body.find("Invalid format for parameter field"), std::string::npos)
      << no_field.body;
  EXPECT_EQ(b.Stop(), 0);
  EXPECT_EQ(b.Err().find(servers.password), std::string::npos);
  EXPECT_EQ(b.SanitizerReport(), "");
}

// Key names that are not UTF-8 (written by a direct client) are listed marked binary and are
// reached by their bytes percent-encoded; the name as shown (with U+FFFD) names no key, so its
// read and delete answer that it is not there, as a delete of a key that never existed does.
TEST_F(RedisTest, KeysThatAreNotThereOrNotUtf8) {
  const auto& servers = RedisServers::Get();
  Backend b(VORN_BINARY);
  ASSERT_TRUE(b.Start()) << b.Err();
  auto call = [&](const std::string& method, const std::string& target,
                  const std::string& body = "") { return JsonCall(b, method, target, body); };
  ASSERT_EQ(call("POST", "/core/brokers/management",
                 R"({"type":"REDIS","name":"r2","url":"redis://127.0.0.1:)" + servers.port + R"("})")
                .status,
            201);
  Cmd({"SET", "bytes-k\xff", "v"});
  Cmd({"SET", "bytes-text", "v"});
  HttpAnswer keys = call("GET", "/core/redis/keys/r2?search=bytes-&perPage=100");
  ASSERT_EQ(keys.status, 200) << keys.body;
  EXPECT_NE(keys.body.find(R"({"binary":true,"byteSize":8,"childCount":0,"key":"bytes-k\ufffd")"),
            std::string::npos)
      << keys.body;
  EXPECT_NE(keys.body.find(R"({"childCount":0,"key":"bytes-text")"), std::string::npos)
      << keys.body;
  EXPECT_EQ(call("GET", "/core/redis/value/r2/bytes-k%FF").status, 200);
  struct Case {
    const char* method;
    const char* target;
    const char* answer;
  };
  const Case missing[] = {
      {"GET", "/core/redis/value/r2/bytes-k%EF%BF%BD",
       "{\"message\":\"key not found: bytes-k\xEF\xBF\xBD\"}\n"},
      {"DELETE", "/core/redis/keys/r2/bytes-k%EF%BF%BD",
       "{\"message\":\"key not found: bytes-k\xEF\xBF\xBD\"}\n"},
      {"GET", "/core/redis/value/r2/bytes-never", "{\"message\":\"key not found: bytes-never\"}\n"},
      {"DELETE", "/core/redis/keys/r2/bytes-never", "{\"message\":\"key not found: bytes-never\"}\n"},
  };
  for (const Case& c : missing) {
    HttpAnswer a = call(c.method, c.target);
    EXPECT_EQ(a.status, 400) << c.method << " " << c.target;
    EXPECT_EQ(a.body, c.answer) << c.method << " " << c.target;
  }
  EXPECT_EQ(Cmd({"EXISTS", "bytes-k\xff"}).integer, 1);
  EXPECT_EQ(call("DELETE", "/core/redis/keys/r2/bytes-k%FF").status, 200);
  EXPECT_EQ(Cmd({"EXISTS", "bytes-k\xff"}).integer, 0);
  EXPECT_EQ(b.Stop(), 0);
}

}  // namespace
}  // namespace vorn::redis::testing
