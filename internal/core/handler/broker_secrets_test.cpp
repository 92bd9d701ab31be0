#include "internal/core/handler/broker_secrets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/http/middleware.hpp"

namespace vorn::core::handler {
namespace {

using mapper::testing::Record;
using mapper::testing::SecretCase;
using mapper::testing::SecretCases;

struct Served {
  int status;
  std::string body;
  std::string log;
};

// A route that fails with the error (answered by the error handler) or writes it as an answer of
// its own, behind the request log and the masking middleware, as start-up orders them.
Served Serve(const std::vector<model::Broker>& stored, const std::string& error, bool written) {
  http::App app;
  std::string log;
  app.Use(
      http::RequestLogger([&log](std::string_view line) { log += line; }, app.GetErrorHandler()));
  app.Use(MaskBrokerSecrets([&stored] { return mapper::SecretMasks(stored); }));
  app.GET("/fail",
          [&error](http::Context&) -> Status { return Fail(http::HttpError(502, error)); });
  app.GET("/wrote", [&error](http::Context& c) { return ErrorJSON(c, 502, error); });
  http::Request r;
  r.method = "GET";
  r.target = r.path = written ? "/wrote" : "/fail";
  http::Context c(std::move(r));
  app.Serve(c);
  return {c.Resp().status, c.Resp().body, log};
}

TEST(BrokerSecretsTest, ErrorsOfEveryKindAreAnsweredAndLoggedMasked) {
  const std::vector<SecretCase> cases = SecretCases();
  std::vector<model::Broker> all;
  for (const SecretCase& k : cases) all.push_back(k.broker);
  for (const SecretCase& k : cases) {
    for (bool written : {false, true}) {
      const std::string where = k.name + (written ? ", an answer the route wrote" : ", an error");
      for (const auto& stored : {std::vector<model::Broker>{k.broker}, all}) {
        Served s = Serve(stored, k.error, written);
        for (const std::string& secret : k.secrets) {
          EXPECT_EQ(s.body.find(secret), std::string::npos) << where << ": " << s.body;
          EXPECT_EQ(s.log.find(secret), std::string::npos) << where << ": " << s.log;
        }
        EXPECT_NE(s.body.find(k.shown), std::string::npos) << where << ": " << s.body;
        if (!written) EXPECT_NE(s.log.find(k.shown), std::string::npos) << where << ": " << s.log;
      }
    }
  }
}

TEST(BrokerSecretsTest, OtherTextsPassAndQuotedSecretsAreMasked) {
  const std::vector<model::Broker> stored = {
      Record("REDIS", {{"url", "redis://alice:Red1sPass@r:6379"}})};
  // An error that quotes no secret keeps its text; one of another broker stays as it is.
  Served s = Serve(stored, "dial redis://bob:0ther@r:6379: refused", false);
  EXPECT_EQ(s.status, 400);
  EXPECT_NE(s.body.find("redis://bob:0ther@r:6379"), std::string::npos) << s.body;

  // A secret with a quote is masked in an answer's JSON text too.
  const std::vector<model::Broker> quoted = {
      Record("ARTEMIS", {{"artemis.password", "Qu\"ote\\Pw"}})};
  for (bool written : {false, true}) {
    s = Serve(quoted, "login with Qu\"ote\\Pw refused", written);
    EXPECT_EQ(s.body.find(R"(Qu\"ote\\Pw)"), std::string::npos) << s.body;
    EXPECT_NE(s.body.find("login with ******** refused"), std::string::npos) << s.body;
  }
}

}  // namespace
}  // namespace vorn::core::handler
