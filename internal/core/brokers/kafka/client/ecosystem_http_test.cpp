#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/core/security/tlsconfig/tls_test_support.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::kafka::ecosystem {
namespace {

using namespace std::chrono_literals;
using testing::HttpFixture;

TEST(EcosystemHttpTest, BaseURLAndPathSegments) {
  EXPECT_EQ(BaseURL("  http://h:1/api///  "), "http://h:1/api");
  EXPECT_EQ(BaseURL("http://h:1"), "http://h:1");
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a/b c", "a%2Fb%20c"},       {"..", ".."},   {"", ""}, {"x?y%z;w,v", "x%3Fy%25z%3Bw%2Cv"},
      {"-_.~:@&=+$", "-_.~:@&=+$"}, {"é", "%C3%A9"}};
  for (const auto& c : cases) EXPECT_EQ(EscapeSegment(c.in), c.out) << c.in;
}

TEST(EcosystemHttpTest, HeadersReplaceByNameLetterCaseAside) {
  HeaderList h;
  ApplyCustomHeaders(h, {{"", "skipped"}, {"X-A", "1"}, {"x-a", "2"}, {"X-B", "3"}});
  ASSERT_EQ(h.All().size(), 2u);
  EXPECT_EQ(h.Get("X-A"), "2");
  EXPECT_EQ(h.Get("x-b"), "3");
}

KafkaComponentSecurityConfig Sec(std::string type, bool mtls = false) {
  KafkaComponentSecurityConfig s;
  s.type = std::move(type);
  s.mtls = mtls;
  return s;
}

TEST(EcosystemHttpTest, WhenTLSSettingsAreBuilt) {
  struct Case {
    std::string url;
    std::optional<KafkaComponentSecurityConfig> sec;
    bool tls;
  } cases[] = {
      {"HTTPS://h:1", std::nullopt, true},    // scheme in capitals, no block
      {" https://h:1", Sec("BASIC"), false},  // leading blank: not an https address
      {"http://h:1", Sec("SSL"), true},       // SSL on a plain address still builds them
      {"http://h:1", Sec("ssl"), false},      // letter case matters
  };
  for (const auto& c : cases) {
    auto client = HttpClient::New(c.url, c.sec, 1s);
    ASSERT_TRUE(client) << c.url << ": " << client.error().Text();
    EXPECT_EQ((*client)->HasTLSSettings(), c.tls) << c.url;
  }
  // Settings that cannot be built fail the client.
  auto bad = HttpClient::New("http://h:1", Sec("SSL", true), 1s);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "keystore location is required for mTLS");
}

TEST(EcosystemHttpTest, SendsExactlyTheHeadersAskedFor) {
  HttpFixture fx([](const testing::Seen&, http::Context& c) { return c.String(200, "ok"); });
  auto client = HttpClient::New(fx.URL(), std::nullopt, 5s);
  ASSERT_TRUE(client);
  HttpRequest req;
  req.method = "POST";
  req.url = fx.URL() + "/a%2Fb/..";
  req.body = "{}";
  req.headers.Set("Content-Type", "application/json");
  auto r = (*client)->Do(CallContext(), req);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  auto seen = fx.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/a%2Fb/..");  // not normalised
  EXPECT_EQ(seen[0].headers.Get("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].headers.Has("Accept"));
  EXPECT_EQ(seen[0].body, "{}");
}

TEST(EcosystemHttpTest, HugeBodyIsCutAtTheLimit) {
  HttpFixture fx([](const testing::Seen&, http::Context& c) {
    return c.String(200, std::string(1 << 20, 'x'));
  });
  auto client = HttpClient::New(fx.URL(), std::nullopt, 5s);
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = fx.URL() + "/big";
  req.max_body = 1000;
  auto over = (*client)->Do(CallContext(), req);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().Text().find("answer larger than 1000 bytes"), std::string::npos)
      << over.error().Text();
  req.cut_at_limit = true;
  auto r = (*client)->Do(CallContext(), req);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->body.size(), 1000u);
}

TEST(EcosystemHttpTest, ServerThatNeverAnswersEndsAtTheTimeLimitOrTheStop) {
  vorn::testing::SilentServer silent;
  std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x";
  auto client = HttpClient::New(url, std::nullopt, 300ms);
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = url;
  auto start = std::chrono::steady_clock::now();
  auto r = (*client)->Do(CallContext(), req);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("context deadline exceeded"), std::string::npos)
      << r.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  (*client)->SetTimeout(30s);
  std::stop_source stop;
  std::thread t([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  start = std::chrono::steady_clock::now();
  r = (*client)->Do(CallContext(stop.get_token()), req);
  t.join();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("context canceled"), std::string::npos) << r.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(EcosystemHttpTest, ErrorTextsLeaveOutALoginInTheAddress) {
  vorn::testing::SilentServer silent;
  std::string url = "http://user:s3cret@127.0.0.1:" + std::to_string(silent.Port()) + "/x";
  auto client = HttpClient::New(url, std::nullopt, 200ms);
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = url;
  auto r = (*client)->Do(CallContext(), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().find("s3cret"), std::string::npos) << r.error().Text();
}

TEST(EcosystemHttpTest, ManyAtOnceKeepOrderAndBound) {
  std::atomic<int> in_flight{0}, peak{0};
  HttpFixture fx([&](const testing::Seen& s, http::Context& c) {
    int now = ++in_flight;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::sleep_for(30ms);
    --in_flight;
    return c.String(200, s.path);
  });
  auto client = HttpClient::New(fx.URL(), std::nullopt, 10s);
  ASSERT_TRUE(client);
  std::vector<HttpRequest> reqs(12);
  for (size_t i = 0; i < reqs.size(); ++i) reqs[i].url = fx.URL() + "/r" + std::to_string(i);
  auto out = (*client)->DoAll(CallContext(), reqs, 3);
  ASSERT_EQ(out.size(), 12u);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(out[i]);
    EXPECT_EQ(out[i]->body, "/r" + std::to_string(i));
  }
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);
}

namespace tt = core::tlsconfig::testing;

TEST(EcosystemHttpTest, HttpsWithATestCAAndAClientCertificate) {
  tt::TempDir dir;
  auto ca_key = tt::NewKey();
  auto ca = tt::NewCert("test-ca", ca_key.get(), nullptr, nullptr, true);
  auto srv_key = tt::NewKey();
  auto srv = tt::NewCert("localhost", srv_key.get(), ca.get(), ca_key.get(), false,
                         "DNS:localhost,IP:127.0.0.1", "serverAuth");
  auto cli_key = tt::NewKey();
  auto cli =
      tt::NewCert("vorn-client", cli_key.get(), ca.get(), ca_key.get(), false, "", "clientAuth");
  std::string ca_file = dir.Write("ca.pem", tt::Pem(ca.get()));
  std::string cli_file = dir.Write("client.pem", tt::Pem(cli.get()) + tt::KeyPem(cli_key.get()));

  KafkaComponentSecurityConfig sec;
  sec.truststore_location = ca_file;
  {
    tt::TlsServer server(srv.get(), srv_key.get(), nullptr, 0, true);
    std::string url = "https://127.0.0.1:" + std::to_string(server.port());
    auto client = HttpClient::New(url, sec, 5s);
    ASSERT_TRUE(client) << client.error().Text();
    server.Accept();
    HttpRequest req;
    req.url = url + "/config";
    auto r = (*client)->Do(CallContext(), req);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->body, "ok");
    EXPECT_TRUE(server.Wait().handshake);
  }
  {
    // The server asks for a client certificate: without one the exchange fails, with the key
    // store it succeeds.
    tt::TlsServer server(srv.get(), srv_key.get(), ca.get(), 0, true);
    std::string url = "https://127.0.0.1:" + std::to_string(server.port());
    HttpRequest req;
    req.url = url + "/config";
    auto plain = HttpClient::New(url, sec, 5s);
    ASSERT_TRUE(plain);
    server.Accept();
    EXPECT_FALSE((*plain)->Do(CallContext(), req));
    server.Wait();

    KafkaComponentSecurityConfig mtls = sec;
    mtls.keystore_location = cli_file;
    mtls.mtls = true;
    auto client = HttpClient::New(url, mtls, 5s);
    ASSERT_TRUE(client) << client.error().Text();
    server.Accept();
    auto r = (*client)->Do(CallContext(), req);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(server.Wait().client_cn, "vorn-client");
  }
}

}  // namespace
}  // namespace vorn::kafka::ecosystem
