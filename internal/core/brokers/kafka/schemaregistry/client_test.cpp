/*
 * Drives the registry client over HTTP on a loopback port and checks both sides: what the caller
 * gets back and what the server received. Tests that need registered subjects use a registry that
 * keeps state, while those about odd answers script a handler that returns a fixed status and
 * body. The usual path is Props, then Client::New, then one or more calls, then a look at the
 * recorded requests. The later tests cover credentials, the wrapping done by Verify, and limits on
 * answer size and waiting time.
 */
#include "internal/core/brokers/kafka/schemaregistry/client.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::kafka::schemaregistry {
namespace {

using testing::FakeRegistry;
using testing::HttpFixture;

// Sets the address alone, so headers and security keep their defaults unless a test fills them in.
KafkaSchemaRegistryProperties Props(std::string url) {
  KafkaSchemaRegistryProperties p;
  p.url = std::move(url);
  return p;
}

TEST(SchemaRegistryClientTest, RefusesAMissingAddress) {
  // A missing block and a block with an empty address must give the same error from New, although
  // Verify accepts the latter as nothing to do.
  for (auto props : {std::optional<KafkaSchemaRegistryProperties>(), std::optional(Props(""))}) {
    auto c = Client::New(props);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Text(), "schema registry url is not configured");
  }
  // Verification of a block without an address sends nothing.
  EXPECT_TRUE(Verify(CallContext(), Props("")));
}

TEST(SchemaRegistryClientTest, RegisterThenListWithExactPathsAndQueries) {
  FakeRegistry reg;
  // The two extra slashes must not reach the request line: the paths expected below start with a
  // single slash.
  auto c = Client::New(Props(reg.URL() + "//"));
  ASSERT_TRUE(c) << c.error().Text();
  CallContext ctx;
  // The subject holds a slash and a space on purpose. Sent raw, "a/b c" would add a path segment,
  // so it has to travel as "a%2Fb%20c" and come back decoded in the listing.
  ASSERT_TRUE(
      (*c)->AddSubjectVersion(ctx, "a/b c", {R"({"type":"record","name":"A"})", "", {}}, false));
  auto names = (*c)->GetAllSubjects(ctx, false);
  ASSERT_TRUE(names) << names.error().Text();
  EXPECT_EQ(*names, std::vector<std::string>{"a/b c"});
  auto latest = (*c)->GetSubjectVersion(ctx, "a/b c", -1, false);
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(latest->version, 1);
  EXPECT_EQ(latest->id, 1);
  ASSERT_TRUE((*c)->GetAllSchemas(ctx, true, false));
  // Compares the order of requests too, and shows that a flag given as false is written into the
  // query and not dropped.
  EXPECT_EQ(reg.Fixture().Lines(),
            (std::vector<std::string>{"POST /subjects/a%2Fb%20c/versions?normalize=false",
                                      "GET /subjects?deleted=false",
                                      "GET /subjects/a%2Fb%20c/versions/-1?deleted=false",
                                      "GET /schemas?deleted=true&latestOnly=false"}));
  // The schema is itself JSON but travels as a string, so its quotes arrive escaped. The GET after
  // it has no body and must carry no Content-Type.
  auto first = reg.Fixture().Requests()[0];
  EXPECT_EQ(first.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(first.body, R"({"schema":"{\"type\":\"record\",\"name\":\"A\"}"})");
  EXPECT_FALSE(reg.Fixture().Requests()[1].headers.Has("Content-Type"));
}

// A registration body leaves out an empty schema type and an empty list of references.
TEST(SchemaRegistryClientTest, RegistrationBodies) {
  // The last case checks that a quote in a reference name is escaped and that version -1 is passed
  // on unchanged.
  struct Case {
    SchemaSubject subject;
    const char* body;
  } cases[] = {
      {{"s", "", {}}, R"({"schema":"s"})"},
      {{"s", "AVRO", {}}, R"({"schema":"s","schemaType":"AVRO"})"},
      {{"s", "", {{"a", "sub/a", 3}, {"b\"", "sub/b", -1}}},
       R"({"schema":"s","references":[{"name":"a","subject":"sub/a","version":3},)"
       R"({"name":"b\"","subject":"sub/b","version":-1}]})"},
  };
  // A new registry for each case keeps the request count at one and makes request 0 the one under
  // test.
  for (const Case& c : cases) {
    FakeRegistry reg;
    auto client = Client::New(Props(reg.URL()));
    ASSERT_TRUE(client) << client.error().Text();
    ASSERT_TRUE((*client)->AddSubjectVersion(CallContext(), "x", c.subject, false));
    ASSERT_EQ(reg.Fixture().Requests().size(), 1u);
    EXPECT_EQ(reg.Fixture().Requests()[0].body, c.body);
  }
}

TEST(SchemaRegistryClientTest, ErrorAnswersCarryStatusAndMessage) {
  // The text falls back in steps: a trimmed "message", then the trimmed body behind the status,
  // then the status line when the body is empty. A message of blanks counts as none, so the 500
  // case shows its whole body.
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {404, R"({"error_code":40401,"message":"  Subject 'x' not found. "})",
       "Subject 'x' not found."},
      {422, "  plain text\n", "schema registry (422): plain text"},
      {500, R"({"message":"  "})", R"(schema registry (500): {"message":"  "})"},
      {503, "", "schema registry request failed: 503 Service Unavailable"},
  };
  for (const auto& k : cases) {
    HttpFixture fx([&](const testing::Seen&, http::Context& c) {
      return c.Blob(k.status, "application/json", k.body);
    });
    auto c = Client::New(Props(fx.URL()));
    ASSERT_TRUE(c);
    auto r = (*c)->GetAllSubjects(CallContext(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), k.want);
    EXPECT_EQ(RequestErrorStatus(r.error()), k.status);
  }
}

TEST(SchemaRegistryClientTest, SuccessStatusesAndUndecodableAnswers) {
  // Both answers have success statuses, so a failure here can come only from decoding. Deleting
  // the subject "subjects" does not hit the 204 branch, because its path is longer than
  // "/subjects"; it gets the HTML and still succeeds.
  HttpFixture fx([](const testing::Seen& s, http::Context& c) {
    if (s.path == "/subjects") return c.Blob(204, "application/json", "");
    return c.Blob(200, "text/html", "<html>");
  });
  auto c = Client::New(Props(fx.URL()));
  ASSERT_TRUE(c);
  EXPECT_FALSE((*c)->GetAllSubjects(CallContext(), std::nullopt));        // empty body, decoded
  EXPECT_TRUE((*c)->DeleteSubject(CallContext(), "subjects", false));     // nothing decoded
  auto v = (*c)->GetSubjectVersion(CallContext(), "x", 1, std::nullopt);  // not JSON
  ASSERT_FALSE(v);
  // Status 0 tells a decoding failure apart from an answer the registry refused.
  EXPECT_EQ(RequestErrorStatus(v.error()), 0);
}

TEST(SchemaRegistryClientTest, HeadersAndCredentials) {
  HttpFixture fx([](const testing::Seen&, http::Context& c) { return c.JSON(200, "[]"); });
  // Credentials in use replace the custom Authorization header; otherwise that header goes out as
  // configured. "dTpw" is the Base64 form of "u:p". The type is case-sensitive: "basic" yields no
  // credentials, so "custom" remains.
  struct Case {
    std::optional<std::string> type;  // no security block when absent
    std::string user, password, token;
    std::string want_auth;  // "" when none
    bool custom;
  } cases[] = {
      {std::nullopt, "", "", "", "", false},  // headers need a security block
      {"BASIC", "", "pw", "", "", true},      // no user name: no credentials
      {"BASIC", "u", "p", "", "Basic dTpw", true},
      {"BEARER", "", "", " t", "Bearer  t", true},  // the token as stored
      {"basic", "u", "p", "", "", true},
  };
  for (const auto& k : cases) {
    auto p = Props(fx.URL());
    // The entry with an empty name must not make the request fail.
    p.headers = {{"X-Team", "a"}, {"Authorization", "custom"}, {"", "x"}};
    if (k.type) {
      KafkaComponentSecurityConfig s;
      s.type = *k.type;
      s.username = k.user;
      s.password = k.password;
      s.token = k.token;
      p.security = s;
    }
    // The fixture is shared by the cases, so earlier requests are dropped to make request 0 belong
    // to this one.
    fx.Clear();
    auto c = Client::New(p);
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->GetAllSubjects(CallContext(), std::nullopt));
    auto seen = fx.Requests().at(0);
    EXPECT_EQ(seen.headers.Has("X-Team"), k.custom);
    std::string auth = seen.headers.Get("Authorization");
    // With no credentials expected, the header is "custom" if the block has security and absent if
    // not.
    EXPECT_EQ(auth, k.want_auth.empty() ? (k.custom ? "custom" : "") : k.want_auth);
  }
}

TEST(SchemaRegistryClientTest, VerifyWrapsTheCause) {
  HttpFixture fx([](const testing::Seen& s, http::Context& c) {
    EXPECT_EQ(s.path, "/config");
    return c.JSON(401, R"({"message":"Unauthorized"})");
  });
  // The registry's message follows the prefix directly, without the status 401.
  auto st = Verify(CallContext(), Props(fx.URL()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "schema registry verification error: Unauthorized");
}

}  // namespace
}  // namespace vorn::kafka::schemaregistry

namespace vorn::kafka::schemaregistry {
namespace {

TEST(SchemaRegistryClientTest, BadServersGiveClearErrorsInTime) {
  using namespace std::chrono_literals;
  HttpFixture fx([](const testing::Seen& s, http::Context& c) {
    if (s.path == "/subjects") return c.Blob(200, "text/html", "<html>");
    // Two bytes over the limit, yet valid JSON for an empty list, so only the size check can
    // refuse it.
    return c.Blob(200, "application/json", "[" + std::string(limits::kMaxAnswerBytes, ' ') + "]");
  });
  auto c = Client::New(Props(fx.URL()));
  ASSERT_TRUE(c);
  auto html = (*c)->GetAllSubjects(CallContext(), std::nullopt);
  ASSERT_FALSE(html);
  EXPECT_FALSE(html.error().Text().empty());
  auto huge = (*c)->GetAllSchemas(CallContext(), std::nullopt, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().Text().find("answer larger than"), std::string::npos)
      << huge.error().Text();

  vorn::testing::SilentServer silent;
  auto quiet = Client::New(Props("http://127.0.0.1:" + std::to_string(silent.Port())));
  ASSERT_TRUE(quiet);
  // The default timeout is checked before it is lowered to 300 ms, which keeps the test short. The
  // 5 s bound below leaves room for a slow machine while still catching a call that ignores the
  // timeout.
  EXPECT_EQ((*quiet)->Http().Timeout(), ecosystem::kSchemaRegistryTimeout);
  (*quiet)->Http().SetTimeout(300ms);
  auto start = std::chrono::steady_clock::now();
  auto r = (*quiet)->GetAllSubjects(CallContext(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("context deadline exceeded"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace vorn::kafka::schemaregistry
