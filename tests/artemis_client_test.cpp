// The Jolokia client and the per-broker HTTP clients against the tests' own Jolokia endpoint
// (each test on a loopback address of its own, port 8161): headers, batches, HTTP-level and
// item-level failures, the body cut, the client cache and TLS with a client certificate.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "internal/core/brokers/artemis/client/api_client.hpp"
#include "internal/core/brokers/artemis/service/broker_service.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/security/tlsconfig/tls_test_support.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/support/jolokia.hpp"

namespace vorn::artemis {
namespace {

using testing::JolokiaFixture;

class JolokiaClientTest : public ::testing::Test {
 protected:
  void Start(const std::string& address) {
    fixture_ = std::make_unique<JolokiaFixture>(address);
    ASSERT_TRUE(fixture_->Start());
    {
      auto lk = fixture_->Lock();
      auto& orders = fixture_->Addresses()["orders"];
      orders.queues["orders.q"].id = 7;
      fixture_->Addresses()["audit"].routing_types = {"MULTICAST"};
    }
    url_ = "http://" + address + ":8161/console/jolokia";
    auto http = NewBrokerHTTPClient(nullptr);
    ASSERT_TRUE(http);
    api_ = std::make_unique<client::ApiClient>(*http);
  }
  std::unique_ptr<JolokiaFixture> fixture_;
  std::string url_;
  std::unique_ptr<client::ApiClient> api_;
  const std::string user_ = "admin", password_ = "s3cret";
};

TEST_F(JolokiaClientTest, HeadersSearchAndBatchReads) {
  Start("127.0.0.64");
  auto names = api_->SearchMBeans({}, url_, user_, password_, kQueuesPattern);
  ASSERT_TRUE(names) << names.error().Text();
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ(ParseObjectName(names->front())["queue"], "orders.q");
  auto reqs = fixture_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].authorization, "Basic " + json::EncodeBase64("admin:s3cret"));
  EXPECT_EQ(reqs[0].origin, "http://127.0.0.64:8161");
  EXPECT_EQ(reqs[0].requested_by, "vorn-go");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  EXPECT_EQ(reqs[0].body, R"({"type":"search","mbean":")" + std::string(kQueuesPattern) + "\"}");

  // Two MBeans by three attributes: six reads in one request, the first MBean's first.
  fixture_->ClearRequests();
  const std::string a = fixture_->AddressMBean("audit"), o = fixture_->AddressMBean("orders");
  auto read = api_->ReadAttributesBatch({}, url_, user_, password_, {o, a},
                                        {"Paused", "MessageCount", "RoutingTypes"});
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->at(a).at("RoutingTypes").array().at(0).text(), "MULTICAST");
  reqs = fixture_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_EQ(reqs[0].items.size(), 6u);
  EXPECT_EQ(reqs[0].items[0].Find("mbean")->text(), o);
  EXPECT_EQ(reqs[0].items[3].Find("mbean")->text(), a);

  // Empty lists make no request.
  fixture_->ClearRequests();
  EXPECT_TRUE(api_->ReadAttributes({}, url_, user_, password_, o, {})->empty());
  EXPECT_TRUE(api_->ReadAttributesBatch({}, url_, user_, password_, {}, {"Paused"})->empty());
  EXPECT_TRUE(api_->ExecBatch({}, url_, user_, password_, {})->empty());
  EXPECT_TRUE(fixture_->Requests().empty());

  // Without credentials the header carries the colon alone.
  {
    auto lk = fixture_->Lock();
    fixture_->User().clear();
  }
  ASSERT_TRUE(api_->SearchMBeans({}, url_, "", "", kBrokerPattern));
  EXPECT_EQ(fixture_->Requests().back().authorization, "Basic " + json::EncodeBase64(":"));
}

TEST_F(JolokiaClientTest, FailuresOfTheHttpExchangeAndOfItems) {
  Start("127.0.0.66");
  using F = JolokiaFixture::Fault;
  auto any = [](const json::Value&) { return true; };
  const std::string hint =
      ". Verify Username/Password for the Artemis web console/Jolokia endpoint";
  struct Case {
    F fault;
    std::string want;
  };
  const std::string page(5000, 'x');
  std::vector<Case> cases = {
      {F::Http(any, 401), "unexpected status: 401" + hint},
      {F::Http(any, 403, "  denied \n"), "unexpected status: 403, response: denied" + hint},
      {F::Http(any, 500, page), "unexpected status: 500, response: " + page.substr(0, 1024)},
      {F::Empty(any), "decode jolokia response: unexpected end of JSON input"},
      {F::Item(any, 404, "javax.management.InstanceNotFoundException: x"),
       "jolokia request failed: javax.management.InstanceNotFoundException: x"},
      {F::Item(any, 500, ""), "jolokia request failed with status 500"},
  };
  for (const auto& c : cases) {
    fixture_->AddFault(c.fault);
    auto r = api_->SearchMBeans({}, url_, user_, password_, kBrokerPattern);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Wrong credentials: the broker's own 401.
  auto denied = api_->SearchMBeans({}, url_, user_, "wrong", kBrokerPattern);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().Text(), "unexpected status: 401" + hint);

  // A failed second item fails the whole read; the first value is not returned.
  fixture_->AddFault(F::Item(JolokiaFixture::Attribute("MessageCount"), 404, "no such"));
  auto read = api_->ReadAttributes({}, url_, user_, password_, fixture_->AddressMBean("orders"),
                                   {"Paused", "MessageCount"});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "jolokia read MessageCount failed: no such");
  fixture_->AddFault(F::Item(JolokiaFixture::Type("exec"), 503, ""));
  client::JolokiaRequest req;
  req.type = "exec";
  req.mbean = fixture_->BrokerMBean();
  req.operation = "listAllSessionsAsJSON";
  auto batch = api_->ExecBatch({}, url_, user_, password_, {req});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().Text(), "jolokia exec failed with status 503");

  // A transport failure names the request.
  auto refused = api_->SearchMBeans({}, "http://127.0.0.66:1/console/jolokia", user_, password_,
                                    kBrokerPattern);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text().rfind("request failed: ", 0), 0u) << refused.error().Text();
}

// What the endpoint answers to a request as the agent would: the status, the error type and the
// value of each item, and the headers of the HTTP answer.
struct AgentAnswer {
  long http = 0;
  std::string headers;
  json::Value item;  // the first item's answer
};
AgentAnswer Post(const std::string& url, const std::string& body, const std::string& user) {
  AgentAnswer a;
  std::string text;
  CURL* h = curl_easy_init();
  const std::string auth = "Authorization: Basic " + json::EncodeBase64(user);
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  auto collect = +[](char* p, size_t n, size_t m, void* out) {
    static_cast<std::string*>(out)->append(p, n * m);
    return n * m;
  };
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.headers);
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.http);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  auto v = json::Parse(text);
  if (v && v->is_array() && !v->array().empty()) a.item = v->array()[0];
  if (v && v->is_object()) a.item = *v;
  return a;
}

TEST_F(JolokiaClientTest, TheEndpointAnswersAsTheAgentDoes) {
  Start("127.0.0.80");
  const std::string broker = fixture_->BrokerMBean();
  const std::string queue = fixture_->QueueMBean("orders", "anycast", "orders.q");
  auto exec = [&](const std::string& mbean, const std::string& op, const std::string& args) {
    return R"({"type":"exec","mbean":)" + json::Serialize(json::Value::String(mbean)) +
           R"(,"operation":")" + op + R"(","arguments":)" + args + "}";
  };
  auto search = [](const std::string& pattern) {
    return R"({"type":"search","mbean":)" + json::Serialize(json::Value::String(pattern)) + "}";
  };
  struct Case {
    std::string what, body;
    int status;
    std::string error_type;  // "" for a success
    std::string value;       // the serialized value of a success, "" when not looked at
  } cases[] = {
      // Canonical names (keys in lexical order), by the exact key set of each pattern.
      {"broker pattern", search(std::string(kBrokerPattern)), 200, "",
       "[" + json::Serialize(json::Value::String(broker)) + "]"},
      {"address pattern", search(std::string(kAddressesPattern)), 200, "",
       R"(["org.apache.activemq.artemis:address=\"audit\",broker=\"0.0.0.0\",component=addresses",)"
       R"("org.apache.activemq.artemis:address=\"orders\",broker=\"0.0.0.0\",component=addresses"])"},
      {"queue pattern", search(std::string(kQueuesPattern)), 200, "",
       "[" + json::Serialize(json::Value::String(queue)) + "]"},
      {"wildcards and more keys",
       search(R"(org.apache.activemq.artemis:address="or?ers",subcomponent=*,*)"), 200, "",
       R"(["org.apache.activemq.artemis:address=\"orders\",broker=\"0.0.0.0\",component=addresses,divert=\"copy\",subcomponent=diverts",)" +
           json::Serialize(json::Value::String(queue)) + "]"},
      {"another domain", search("java.lang:type=*"), 200, "", R"(["java.lang:type=Runtime"])"},
      {"malformed pattern", search("no-domain"), 400,
       "javax.management.MalformedObjectNameException", ""},
      // A name is the same whatever the order of its keys.
      {"keys in another order",
       R"({"type":"read","mbean":"org.apache.activemq.artemis:component=addresses,address=\"orders\",broker=\"0.0.0.0\"","attribute":"Paused"})",
       200, "", "false"},
      {"unknown MBean",
       R"({"type":"read","mbean":"org.apache.activemq.artemis:broker=\"other\"","attribute":"Version"})",
       404, "javax.management.InstanceNotFoundException", ""},
      {"unknown attribute",
       R"({"type":"read","mbean":)" + json::Serialize(json::Value::String(broker)) +
           R"(,"attribute":"Nothing"})",
       404, "javax.management.AttributeNotFoundException", ""},
      // Operations by the broker's own signatures.
      {"unknown operation", exec(broker, "dropEverything", "[]"), 400,
       "java.lang.IllegalArgumentException", ""},
      {"unknown signature", exec(broker, "destroyQueue(int)", "[1]"), 400,
       "java.lang.IllegalArgumentException", ""},
      {"overloaded bare name", exec(broker, "destroyQueue", R"(["orders.q"])"), 400,
       "java.lang.IllegalArgumentException", ""},
      {"too few arguments", exec(broker, "createAddress", R"(["x"])"), 400,
       "java.lang.IllegalArgumentException", ""},
      {"an argument of another type", exec(queue, "browse(int,int)", R"(["first",10])"), 400,
       "java.lang.NumberFormatException", ""},
      {"a text for a map",
       exec(queue,
            "sendMessage(java.util.Map,int,java.lang.String,boolean,java.lang.String,java.lang."
            "String)",
            R"(["headers",3,"b",false,"u","p"])"),
       400, "java.lang.IllegalArgumentException", ""},
      {"numbers given as texts", exec(queue, "browse(int,int)", R"(["1","10"])"), 200, "", ""},
      {"one signature by its bare name", exec(broker, "listAllSessionsAsJSON", "[]"), 200, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AgentAnswer a = Post(url_, "[" + c.body + "]", "admin:s3cret");
    EXPECT_EQ(a.http, 200);
    const json::Value* status = a.item.Find("status");
    ASSERT_NE(status, nullptr) << json::Serialize(a.item);
    EXPECT_EQ(status->text(), std::to_string(c.status)) << json::Serialize(a.item);
    const json::Value* type = a.item.Find("error_type");
    EXPECT_EQ(type ? type->text() : "", c.error_type) << json::Serialize(a.item);
    if (!c.value.empty()) {
      EXPECT_EQ(json::Serialize(*a.item.Find("value")), c.value);
    }
  }
  AgentAnswer overloaded =
      Post(url_, exec(broker, "deleteAddress", R"(["orders"])"), "admin:s3cret");
  EXPECT_NE(overloaded.item.Find("error")->text().find("Operation deleteAddress on MBean " +
                                                       broker + " is overloaded"),
            std::string::npos)
      << json::Serialize(overloaded.item);
  // A refused login is challenged.
  AgentAnswer denied = Post(url_, search(std::string(kBrokerPattern)), "admin:wrong");
  EXPECT_EQ(denied.http, 401);
  EXPECT_NE(denied.headers.find("WWW-Authenticate: Basic realm=\"jolokia\""), std::string::npos)
      << denied.headers;
}

TEST(JolokiaDecodingTest, SearchValuesAndClientRecords) {
  // Consumer ids may be numbers; other text members may not.
  auto consumers = client::DecodeConsumers(
      R"([{"consumerID":17,"queueName":"q"},{"consumerID":"c\"1"},{"consumerID":null},{}])");
  ASSERT_TRUE(consumers) << consumers.error().Text();
  ASSERT_EQ(consumers->size(), 4u);
  EXPECT_EQ((*consumers)[0].id, "17");
  EXPECT_EQ((*consumers)[1].id, "c\"1");
  EXPECT_EQ((*consumers)[2].id, "");
  EXPECT_FALSE(client::DecodeConnections(R"([{"connectionID":5}])"));
  // The first mismatch names its member and ends the reading.
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {R"([{"connectionID":5,"clientAddress":true}])",
       "json: cannot unmarshal number into Go struct field .connectionID of type string"},
      {R"([{"sessionCount":"2"}])",
       "json: cannot unmarshal string into Go struct field .sessionCount of type int64"},
      {R"([7])", "json: cannot unmarshal number into Go value"},
  };
  for (const auto& c : cases) {
    auto r = client::DecodeConnections(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().Text(), c.error) << c.body;
  }
  auto sessions = client::DecodeSessions(R"([{"sessionID":"s","metadata":{"a":"b"}}])");
  ASSERT_TRUE(sessions);
  EXPECT_EQ((*sessions)[0].metadata.at("a"), "b");
  EXPECT_EQ(*client::UnmarshalStringLike(" -7 "), "-7");
  EXPECT_EQ(*client::UnmarshalStringLike("1.5e3"), "1.5e3");
  EXPECT_EQ(client::OriginOf("https://u:p@h:8161/console/jolokia"), "https://h:8161");
}

ArtemisBroker Broker(std::string name) {
  ArtemisBroker b;
  b.name = std::move(name);
  b.url = "tcp://127.0.0.67:61616";
  b.username = "admin";
  b.password = "s3cret";
  return b;
}

TEST(ArtemisHttpClientCacheTest, OneClientPerBrokerRebuiltWhenSettingsChange) {
  BrokerService svc(std::make_shared<ArtemisBrokerStorage>(), nullptr);
  ArtemisBroker a = Broker("a"), twin = Broker("twin");
  auto first = svc.HttpClientForBroker(&a);
  ASSERT_TRUE(first);
  EXPECT_EQ(*svc.HttpClientForBroker(&a), *first);
  EXPECT_NE(*svc.HttpClientForBroker(&twin), *first);  // same settings, another name
  a.security_properties = SecurityProperties{"PLAIN", CertsProperties{"k.p12", "one"}, {}};
  auto rebuilt = svc.HttpClientForBroker(&a);
  EXPECT_NE(*rebuilt, *first);
  a.security_properties->keystore->password = "two";  // only the key store's password
  EXPECT_NE(*svc.HttpClientForBroker(&a), *rebuilt);
  EXPECT_EQ(BrokerHTTPClientConfigKey(&a),
            "a|tcp://127.0.0.67:61616||admin|s3cret|PLAIN|k.p12|two|");
  EXPECT_EQ(svc.CachedClients(), 2u);

  // A broker whose TLS settings cannot be built gets no entry; every access tries again.
  ArtemisBroker bad = Broker("bad");
  bad.security_properties = SecurityProperties{"ssl", {}, CertsProperties{"/nope/t.der", ""}};
  auto failed = svc.HttpClientForBroker(&bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "load truststore /nope/t.der: unsupported truststore format \".der\"");
  EXPECT_EQ(svc.CachedClients(), 2u);

  svc.ClearHTTPClientCache({"nobody", "twin"});
  EXPECT_EQ(svc.CachedClients(), 1u);
  svc.PruneHTTPClientCache({});
  EXPECT_EQ(svc.CachedClients(), 0u);
}

TEST(ArtemisEndpointTest, JolokiaAddressOfABroker) {
  struct Case {
    std::string url, protocol, want;
  };
  const Case cases[] = {
      {"h1:61616", "", "http://h1:8161/console/jolokia"},
      {"ssl://h2:61617", "", "https://h2:8161/console/jolokia"},
      {"tcp://h3:61616", "ssl", "https://h3:8161/console/jolokia"},
      {"tcp://[::1]:61616", "", "http://[::1]:8161/console/jolokia"},
      {"", "", "http://localhost:8161/console/jolokia"},
      {"tcp://h4:port", "", "http://localhost:8161/console/jolokia"},
      {"tcp://h4:port", "SSL", "https://localhost:8161/console/jolokia"},
  };
  for (const auto& c : cases) {
    ArtemisBroker b;
    b.url = c.url;
    if (!c.protocol.empty()) b.security_properties = SecurityProperties{c.protocol, {}, {}};
    EXPECT_EQ(JolokiaURL(b), c.want) << c.url;
  }
}

// A broker whose settings ask for TLS reaches its endpoint over https, checks the server's
// certificate against its trust store and presents the client certificate of its key store.
TEST(ArtemisTlsTest, ClientCertificateFromTheKeyStore) {
  namespace t = core::tlsconfig::testing;
  auto ca_key = t::NewKey();
  auto ca = t::NewCert("test-ca", ca_key.get(), nullptr, nullptr, true);
  auto server_key = t::NewKey();
  auto server = t::NewCert("server", server_key.get(), ca.get(), ca_key.get(), false,
                           "IP:127.0.0.1", "serverAuth");
  auto client_key = t::NewKey();
  auto client = t::NewCert("artemis-client", client_key.get(), ca.get(), ca_key.get(), false, "",
                           "clientAuth");
  t::TempDir dir;
  const std::string trust = dir.Write("trust.pem", t::Pem(ca.get()));
  const std::string keys =
      dir.Write("client.p12", t::Pkcs12KeyStore(client_key.get(), client.get(), {}, "pw"));

  t::TlsServer tls(server.get(), server_key.get(), ca.get(), 0, true);
  BrokerService svc(std::make_shared<ArtemisBrokerStorage>(), nullptr);
  ArtemisBroker b = Broker("tls");
  b.security_properties =
      SecurityProperties{"SSL", CertsProperties{keys, "pw"}, CertsProperties{trust, ""}};
  auto http = svc.HttpClientForBroker(&b);
  ASSERT_TRUE(http) << http.error().Text();
  client::ApiClient api(*http);
  tls.Accept();
  auto r =
      api.SearchMBeans({}, "https://127.0.0.1:" + std::to_string(tls.port()) + "/console/jolokia",
                       b.username, b.password, kBrokerPattern);
  auto outcome = tls.Wait();
  EXPECT_TRUE(outcome.handshake);
  EXPECT_EQ(outcome.client_cn, "artemis-client");
  ASSERT_FALSE(r);  // the stand-in answers "ok", which is no Jolokia answer
  EXPECT_EQ(r.error().Text().rfind("decode jolokia response: ", 0), 0u) << r.error().Text();

  // Without the key store the server refuses the handshake.
  ArtemisBroker anon = Broker("anon");
  anon.security_properties = SecurityProperties{"SSL", {}, CertsProperties{trust, ""}};
  client::ApiClient plain(*svc.HttpClientForBroker(&anon));
  tls.Accept();
  auto refused =
      plain.SearchMBeans({}, "https://127.0.0.1:" + std::to_string(tls.port()) + "/console/jolokia",
                         "a", "b", kBrokerPattern);
  EXPECT_FALSE(tls.Wait().handshake);
  EXPECT_FALSE(refused);
}

// A series of sends waits between its messages, and ends at shutdown without sending the rest.
TEST_F(JolokiaClientTest, RepeatedSendsStopAtShutdown) {
  Start("127.0.0.68");
  auto store = std::make_shared<ArtemisBrokerStorage>();
  auto svc = std::make_shared<BrokerService>(store, nullptr);
  ArtemisBroker b = Broker("series");
  b.url = "tcp://127.0.0.68:61616";
  svc->UpdateBrokers({b});
  std::stop_source service;
  MessageService messages(svc, service.get_token());
  models::ArtemisMessage m;
  m.body = "x";
  m.iteration = 5;
  m.interval = "PT30S";
  ASSERT_TRUE(messages.SendMessage(CallContext(), "series", "orders", "orders.q", m));
  m.iteration = core::utils::kMaxSeriesIterations + 1;
  auto refused = messages.SendMessage(CallContext(), "series", "orders", "orders.q", m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "iteration must not exceed 10000");
  const auto started = std::chrono::steady_clock::now();
  service.request_stop();
  messages.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(fixture_->CountItems(JolokiaFixture::Operation("sendMessage")), 1u);
}

}  // namespace
}  // namespace vorn::artemis
