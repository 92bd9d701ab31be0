#include "internal/core/brokers/kafka/ksql/client.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"

namespace vorn::kafka::ksql {
namespace {

KsqlDbProperties Props(std::string url) {
  KsqlDbProperties p;
  p.url = std::move(url);
  return p;
}

TEST(KsqlClientTest, VerifyAndHeaders) {
  EXPECT_TRUE(Verify(CallContext(), Props("")));
  EXPECT_EQ(Verify(CallContext(), Props("  ")).error().Text(), "ksqldb url is not configured");
  testing::HttpFixture fx([](const testing::Seen& s, http::Context& c) {
    if (s.path == "/info") return c.JSON(401, R"({"message":"ignored"})");
    return c.JSON(200, "[]");
  });
  auto st = Verify(CallContext(), Props(fx.URL()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "ksqldb verification: unexpected status 401");

  // Custom headers win over the media types and the credentials; a statement keeps its blanks.
  auto p = Props(fx.URL());
  p.headers = {{"Accept", "text/plain"}, {"Authorization", "custom"}};
  KafkaComponentSecurityConfig sec;
  sec.type = "BEARER";
  sec.token = " t ";
  p.security = sec;
  auto c = Client::New(p);
  ASSERT_TRUE(c);
  fx.Clear();
  ASSERT_TRUE((*c)->PostKsql(CallContext(), "  SHOW STREAMS;"));
  auto seen = fx.Requests().at(0);
  EXPECT_EQ(seen.body, R"({"ksql":"  SHOW STREAMS;"})");
  EXPECT_EQ(seen.headers.Get("Accept"), "text/plain");
  EXPECT_EQ(seen.headers.Get("Authorization"), "custom");
  EXPECT_EQ(seen.headers.Get("Content-Type"), "application/vnd.ksql.v1+json");

  p.headers.clear();
  fx.Clear();
  ASSERT_TRUE((*Client::New(p))->GetInfo(CallContext()));
  EXPECT_EQ(fx.Requests().at(0).headers.Get("Authorization"), "Bearer t");
  EXPECT_EQ(fx.Requests().at(0).headers.Get("Content-Type"), "application/vnd.ksql.v1+json");
}

TEST(KsqlClientTest, ErrorTexts) {
  EXPECT_EQ(KsqlHTTPError(400, R"({"message":"line 1:1: mismatched input"})").Text(),
            "ksqldb: line 1:1: mismatched input");
  EXPECT_EQ(KsqlHTTPError(500, " oops ").Text(), "ksqldb: oops");
  EXPECT_EQ(KsqlHTTPError(500, "").Text(), "ksqldb: status 500");
}

}  // namespace
}  // namespace vorn::kafka::ksql
