// The Artemis routes of the running backend against the tests' own Jolokia endpoint: a broker
// added through the management routes is verified, probed by the statistics and served by the
// broker, address, queue, message, connection, session, consumer and producer routes with the
// area's answers. Each test's endpoint has a loopback address of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/jolokia.hpp"
#include "tests/support/raw_http.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
using F = JolokiaFixture::Fault;

// The backend is started once for the whole suite, while each test gets its own object and so its
// own fixture. Brokers added by one test therefore stay registered while the later ones run, which
// is why every Open call uses a broker name and address no other test uses.
class ArtemisRoutesTest : public ::testing::Test {
 protected:
  // The interval has to be in the environment before Start, so that the backend finds it when it
  // comes up. One second keeps the wait for the background probe in the statistics test short.
  static void SetUpTestSuite() {
    setenv("STATISTIC.INTERVAL", "1s", 1);
    backend_ = new Backend(VORN_BINARY);
    ASSERT_TRUE(backend_->Start()) << backend_->Err();
  }
  // Stop comes first, so the searches below cover the output of the whole run, shutdown included.
  // The searched password is the one that Open registers its brokers with.
  static void TearDownTestSuite() {
    EXPECT_EQ(backend_->Stop(), 0);
    // No password and no Authorization header reaches the log.
    EXPECT_EQ(backend_->Err().find("s3cret"), std::string::npos);
    EXPECT_EQ(backend_->Out().find("s3cret"), std::string::npos);
    EXPECT_EQ(backend_->Err().find("Basic "), std::string::npos);
    delete backend_;
  }
  // When no answer comes back the caller gets a default HttpAnswer, so a test fails on its own
  // expectations instead of dereferencing an empty optional. The JSON content type is sent even
  // with an empty body; a test that needs another type calls HttpRequest itself.
  static HttpAnswer Call(const std::string& method, const std::string& target,
                         const std::string& body = "") {
    auto a =
        HttpRequest(backend_->Port(), method, target, body, {"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  }
  // A broker named `name` over a fixture on `address`, added and verified.
  void Open(const std::string& address, const std::string& name, const std::string& extra = "") {
    // The endpoint must be listening before the broker is added, because the POST below verifies
    // the broker and reports the result in its answer.
    fixture_ = std::make_unique<JolokiaFixture>(address);
    ASSERT_TRUE(fixture_->Start());
    // The record is put together as plain text, so `name` must need no JSON escaping. `extra` goes
    // in just before the closing brace and must bring its own leading comma, as in
    // `,"managementAddress":"$sys"`.
    auto added =
        Call("POST", "/core/brokers/management",
             R"({"type":"ARTEMIS","name":")" + name + R"(","url":")" + fixture_->BrokerUrl() +
                 R"(","username":"admin","password":"s3cret")" + extra + "}");
    ASSERT_EQ(added.status, 201) << added.body;
    ASSERT_NE(added.body.find(R"("verified":true)"), std::string::npos) << added.body;
    ASSERT_EQ(added.body.find("s3cret"), std::string::npos) << added.body;
  }
  // Items of requests other than the statistics probe's (which only searches the broker and
  // reads its review attributes).
  size_t Count(std::function<bool(const json::Value&)> pred) const {
    // The predicate alone decides what is counted. The probe keeps sending in the background, so
    // an exact count is stable only for an operation that the probe does not use.
    return fixture_->CountItems(std::move(pred));
  }
  // Compact JSON text lets a test compare a whole argument list with one literal. An item without
  // arguments gives "", which differs from the "[]" of an empty list.
  static std::string Arguments(const json::Value& item) {
    const json::Value* a = item.Find("arguments");
    return a == nullptr ? "" : json::Serialize(*a);
  }
  // One request can carry several items, so the batches are flattened here, keeping the order of
  // the requests and of the items in them. The matches are copied, and index 0 is the earliest
  // one.
  std::vector<json::Value> Items(std::function<bool(const json::Value&)> pred) const {
    std::vector<json::Value> out;
    for (const auto& r : fixture_->Requests()) {
      for (const auto& i : r.items) {
        if (pred(i)) out.push_back(i);
      }
    }
    return out;
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, not by any
  // single test.
  static Backend* backend_;
  // Set by Open, so the helpers that read it may be called only after Open.
  std::unique_ptr<JolokiaFixture> fixture_;
};

Backend* ArtemisRoutesTest::backend_ = nullptr;

// The steps build on each other: the healthy answers are checked first, then the fixture's
// attributes are spoilt for good, and the last two parts add further brokers on the same endpoint.
TEST_F(ArtemisRoutesTest, BrokersReviewConfigurationStatisticsAndVerification) {
  Open("127.0.0.70", "rt-brokers");
  auto listed = Call("GET", "/core/artemis/brokers");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"({"name":"rt-brokers","status":"online"})"), std::string::npos)
      << listed.body;
  auto review = Call("GET", "/core/artemis/brokers/rt-brokers/review");
  ASSERT_EQ(review.status, 200) << review.body;
  for (const char* want :
       {R"("version":"2.31.2")", R"("messageCount":11)", R"("totalMessageCount":40)",
        R"("diskStoreUsagePercentage":0.25)", R"("started":true)"}) {
    EXPECT_NE(review.body.find(want), std::string::npos) << want << " in " << review.body;
  }
  auto config = Call("GET", "/core/artemis/brokers/rt-brokers/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_NE(config.body.find(R"("nodeId":"v-NodeID")"), std::string::npos) << config.body;
  // All 46 attributes travel in one request.
  auto batches = fixture_->Requests();
  // The newest request is the one looked at, so this check has to follow the config call directly.
  // Separate reads would leave a single item in the last batch.
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back().items.size(), 46u);

  // An attribute of another kind leaves its member out; a missing one fails the configuration.
  {
    // The lock covers just the edits. The block ends before the next HTTP call, so the fixture is
    // free to answer it.
    auto lk = fixture_->Lock();
    // Three different defects are set up: a boolean given as text, an attribute that does not
    // exist, and one that holds a default-constructed value. The first and the last concern the
    // review, the missing one the configuration.
    fixture_->BrokerAttributes()["Active"] = json::Value::String("true");
    fixture_->BrokerAttributes().erase("HAPolicy");
    fixture_->BrokerAttributes()["Version"] = json::Value();
  }
  review = Call("GET", "/core/artemis/brokers/rt-brokers/review");
  EXPECT_EQ(review.body.find(R"("active")"), std::string::npos) << review.body;
  EXPECT_EQ(review.body.find(R"("version")"), std::string::npos) << review.body;
  config = Call("GET", "/core/artemis/brokers/rt-brokers/config");
  EXPECT_EQ(config.status, 500);
  // The whole body is compared: the message names the attribute that failed and passes on the
  // endpoint's exception text.
  EXPECT_EQ(config.body,
            "{\"error\":\"jolokia read HAPolicy failed: "
            "javax.management.AttributeNotFoundException: No such attribute: HAPolicy\"}\n");
  // An unknown broker name is answered with 500, not 404.
  auto unknown = Call("GET", "/core/artemis/brokers/nobody/review");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "{\"error\":\"artemis broker not found: nobody\"}\n");

  // The statistics scheduler probes the broker in the background.
  auto probed = [&] { return Count(JolokiaFixture::Attribute("TotalMessagesAdded")); };
  // Growth is measured from this point, so reads of the attribute caused by the earlier calls do
  // not count. Two more reads are asked for, because a single one would not show that the probe
  // repeats.
  const size_t before = probed();
  // Waits at most 50 times 100 ms, that is 5 seconds against an interval of one second, and stops
  // as soon as two more reads have been seen.
  for (int i = 0; i < 50 && probed() < before + 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GE(probed(), before + 2);

  // A broker that refuses the credentials is not verified, and is told why.
  auto bad = Call("POST", "/core/brokers/management",
                  R"({"type":"ARTEMIS","name":"rt-denied","url":")" + fixture_->BrokerUrl() +
                      R"(","username":"admin","password":"wrong"})");
  // Failed verification does not stop the broker from being added: the status is still 201, and
  // the failure is reported inside the record.
  ASSERT_EQ(bad.status, 201) << bad.body;
  EXPECT_NE(bad.body.find(R"("verified":false)"), std::string::npos) << bad.body;
  EXPECT_NE(bad.body.find("failed to access jolokia management: unexpected status: 401. Verify "
                          "Username/Password for the Artemis web console/Jolokia endpoint"),
            std::string::npos)
      << bad.body;

  // A long failure is kept as its first 256 bytes at most, never splitting a character.
  fixture_->AddFault(F::Item(JolokiaFixture::Type("search"), 500,
                             std::string(194, 'a') + "\xc3\xa9\xc3\xa9 and more"));
  auto long_error = Call("POST", "/core/brokers/management",
                         R"({"type":"ARTEMIS","name":"rt-long","url":")" + fixture_->BrokerUrl() +
                             R"(","username":"admin","password":"s3cret"})");
  ASSERT_EQ(long_error.status, 201) << long_error.body;
  // The two prefixes take 37 and 24 bytes, so with the 194 letters the text reaches 255 bytes. The
  // next character needs two bytes, 256 and 257, and would be cut in half at the limit. It is
  // dropped whole, and the closing quote follows the last letter.
  EXPECT_NE(long_error.body.find("\"lastError\":\"failed to access jolokia management: jolokia "
                                 "request failed: " +
                                 std::string(194, 'a') + "\""),
            std::string::npos)
      << long_error.body;
  EXPECT_TRUE(IsValidUtf8(long_error.body));
  // The broker whose verification failed is stored switched off.
  EXPECT_NE(long_error.body.find(R"("enabled":false)"), std::string::npos) << long_error.body;
}

TEST_F(ArtemisRoutesTest, AddressesListedFilteredPagedAndManaged) {
  // With "$sys" as the management address, the address "$sys.mgmt" below counts as a management
  // one, although its name only begins with that text.
  Open("127.0.0.71", "rt-addr", R"(,"managementAddress":"$sys")");
  {
    auto lk = fixture_->Lock();
    // Indexing creates the entry, so naming an address or a queue is enough to make it exist. Here
    // orders has two queues and two messages, while audit has neither.
    auto& orders = fixture_->Addresses()["orders"];
    orders.queues["orders.q"].messages = {json::Value::MakeObject(), json::Value::MakeObject()};
    orders.queues["orders.dlq"];
    fixture_->Addresses()["audit"].routing_types = {"MULTICAST"};
    fixture_->Addresses()["$sys.mgmt"];
  }
  auto all = Call("GET", "/core/artemis/addresses/rt-addr");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.body.find("$sys"), std::string::npos) << all.body;
  // Queue names come back sorted, not in the order they were added. The routing type is the
  // fixture's default, since the test sets none for orders.
  EXPECT_NE(all.body.find(R"("name":"orders","paused":false,"queueCount":2,)"
                          R"("queueNames":["orders.dlq","orders.q"],"routingTypes":["ANYCAST"])"),
            std::string::npos)
      << all.body;
  EXPECT_NE(all.body.find(R"("pageCount":1)"), std::string::npos);
  struct Case {
    std::string query, has, lacks;
  };
  // Flags and routing types are matched by exact case, so "TRUE" and "multicast" do not work,
  // while the search text is trimmed and ignores case. Repeated routing types widen the choice.
  // Paging follows the name order audit, orders: page 2 of size 1 holds orders, and page 9 is
  // empty but still reports two pages. With no favourites the page count is 0.
  const Case cases[] = {
      {"?showManagements=1", "$sys.mgmt", ""},
      {"?showManagements=TRUE", "orders", "$sys.mgmt"},
      {"?routingTypes=MULTICAST", R"("name":"audit")", R"("name":"orders")"},
      {"?routingTypes=ANYCAST&routingTypes=MULTICAST", R"("name":"audit")", "$sys"},
      {"?routingTypes=multicast", R"("addresses":[])", "audit"},
      {"?notEmpty=true", R"("name":"orders")", R"("name":"audit")"},
      {"?search=%20ORD%20", R"("name":"orders")", R"("name":"audit")"},
      {"?page=2&perPage=1", R"("name":"orders")", R"("name":"audit")"},
      {"?page=9&perPage=1", R"({"addresses":[],"pageCount":2})", "orders"},
      {"?onlyFavorites=1", R"({"addresses":[],"pageCount":0})", "orders"},
  };
  for (const auto& c : cases) {
    auto a = Call("GET", "/core/artemis/addresses/rt-addr" + c.query);
    EXPECT_EQ(a.status, 200) << c.query;
    EXPECT_NE(a.body.find(c.has), std::string::npos) << c.query << ": " << a.body;
    // An empty `lacks` means there is nothing to rule out. It has to be skipped, because find("")
    // succeeds at position 0 in any body and the check would fail.
    if (!c.lacks.empty()) {
      EXPECT_EQ(a.body.find(c.lacks), std::string::npos) << c.query << ": " << a.body;
    }
  }

  // Creation joins the non-empty routing types.
  auto made =
      Call("POST", "/core/artemis/addresses/rt-addr/events", R"(["ANYCAST","","MULTICAST"])");
  EXPECT_EQ(made.status, 200) << made.body;
  auto created = Items(JolokiaFixture::Operation("createAddress"));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(Arguments(created[0]), R"(["events","ANYCAST,MULTICAST"])");
  // The body must be an array of routing types; an object is turned down with 400.
  auto bad_body = Call("PUT", "/core/artemis/addresses/rt-addr/events", R"({"x":1})");
  EXPECT_EQ(bad_body.status, 400);
  EXPECT_EQ(bad_body.body, "{\"error\":\"invalid request body\"}\n");
  EXPECT_EQ(Call("PATCH", "/core/artemis/addresses/rt-addr/orders/pause").status, 200);
  // The pause is checked through the listing, so it must have changed the fixture's address and
  // not merely been accepted.
  EXPECT_NE(
      Call("GET", "/core/artemis/addresses/rt-addr?search=orders").body.find(R"("paused":true)"),
      std::string::npos);
  auto purged = Call("DELETE", "/core/artemis/addresses/rt-addr/orders/purge");
  EXPECT_EQ(purged.status, 200);
  // The answer is the number of messages removed over all queues of the address: two from orders.q
  // and none from orders.dlq.
  EXPECT_EQ(purged.body, "2\n");
  auto missing = Call("PATCH", "/core/artemis/addresses/rt-addr/nothing/resume");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "{\"error\":\"address mbean not found for nothing\"}\n");

  // The primitive signature reported as overloaded is retried with the boxed one; any other
  // failure is answered at once.
  fixture_->AddFault(F::Item(JolokiaFixture::Operation("deleteAddress(java.lang.String,boolean)"),
                             400,
                             "java.lang.IllegalArgumentException: Operation "
                             "deleteAddress(java.lang.String,boolean) is overloaded"));
  EXPECT_EQ(Call("DELETE", "/core/artemis/addresses/rt-addr/events?forceDelete=1").status, 200);
  // The bare operation name matches both signatures, so the refused first try and the retry are
  // both counted. The retry carries the same arguments, with the flag value 1 read as true.
  auto deletes = Items(JolokiaFixture::Operation("deleteAddress"));
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[1].Find("operation")->text(),
            "deleteAddress(java.lang.String,java.lang.Boolean)");
  EXPECT_EQ(Arguments(deletes[1]), R"(["events",true])");
  fixture_->AddFault(F::Item(JolokiaFixture::Operation("deleteAddress"), 500, "refused"));
  auto refused = Call("DELETE", "/core/artemis/addresses/rt-addr/audit");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "{\"error\":\"jolokia request failed: refused\"}\n");
  // Two items were there from the delete before, so three in all means that this failure led to
  // one try and no retry.
  EXPECT_EQ(Items(JolokiaFixture::Operation("deleteAddress")).size(), 3u);
}

// The order of the steps matters: the hidden message count stays in place to the end, and the
// queue created halfway is later disabled and deleted.
TEST_F(ArtemisRoutesTest, QueuesListedReviewedConfiguredCreatedAndDeleted) {
  Open("127.0.0.72", "rt-queues");
  {
    auto lk = fixture_->Lock();
    auto& orders = fixture_->Addresses()["orders"];
    orders.queues["orders.q"].id = 7;
    orders.queues["orders.q"].messages = {json::Value::MakeObject()};
    orders.queues["orders.dlq"].durable = false;
  }
  auto page = Call("GET", "/core/artemis/queues/rt-queues/orders");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find(R"("address":"orders","consumerCount":0,"durable":false,"enabled":true,)"
                           R"("isFavorite":false,"messageCount":0,"name":"orders.dlq")"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find(R"("id":7,"isFavorite":false,"messageCount":1,"name":"orders.q")"),
            std::string::npos)
      << page.body;
  auto durable = Call("GET", "/core/artemis/queues/rt-queues/orders?onlyDurable=true");
  EXPECT_NE(durable.body.find(R"("name":"orders.q")"), std::string::npos) << durable.body;
  EXPECT_EQ(durable.body.find(R"("name":"orders.dlq")"), std::string::npos) << durable.body;
  // An address without queues, here one that does not exist, gives an empty page and not an error.
  EXPECT_EQ(Call("GET", "/core/artemis/queues/rt-queues/none").body,
            "{\"pageCount\":0,\"queues\":[]}\n");

  // A value the attribute names do not give comes from the getter.
  {
    auto lk = fixture_->Lock();
    // An empty override makes the fixture withhold the attribute, although the queue still holds
    // one message. The review then has to get its 1 from the getter.
    fixture_->Addresses()["orders"].queues["orders.q"].overrides["MessageCount"] = std::nullopt;
  }
  auto review = Call("GET", "/core/artemis/queues/rt-queues/orders/orders.q/review");
  ASSERT_EQ(review.status, 200) << review.body;
  EXPECT_NE(review.body.find(R"("messageCount":1)"), std::string::npos) << review.body;
  EXPECT_NE(review.body.find(R"("firstMessageSent":")"), std::string::npos) << review.body;
  EXPECT_NE(review.body.find(R"("routingType":"ANYCAST")"), std::string::npos) << review.body;
  // Exactly one getter call: the listings above ran before the attribute was withheld and did not
  // need it.
  EXPECT_EQ(Count(JolokiaFixture::Operation("getMessageCount")), 1u);
  fixture_->AddFault(F::Item(JolokiaFixture::Operation("getMessageCount"), 404, "no getter"));
  auto failed = Call("GET", "/core/artemis/queues/rt-queues/orders/orders.q/review");
  EXPECT_EQ(failed.status, 500);
  // The message names everything that was tried, in order: both spellings of the attribute, then
  // the getter, then the reason the getter failed.
  EXPECT_EQ(failed.body,
            "{\"error\":\"queue management lookup failed for orders/orders.q using attrs "
            "[MessageCount messageCount] and op getMessageCount: jolokia request failed: no "
            "getter\"}\n");

  auto config = Call("GET", "/core/artemis/queues/rt-queues/orders/orders.q/config");
  EXPECT_EQ(config.status, 200);
  // The configuration gives durable as text, unlike the listing, where it is a boolean.
  EXPECT_EQ(config.body, "{\"address\":\"orders\",\"durable\":\"true\",\"name\":\"orders.q\"}\n");
  auto updated =
      Call("PUT", "/core/artemis/queues/rt-queues/orders/orders.q", R"({"maxConsumers":"5"})");
  EXPECT_EQ(updated.status, 200) << updated.body;
  auto sent = Items(JolokiaFixture::Operation("updateQueue"));
  // One PUT leads to two updateQueue items. The second holds the whole configuration as a single
  // JSON string, in which the caller's maxConsumers is joined by the address, broker and queue
  // names taken from the path and the registration.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Arguments(sent[1]),
            R"(["{\"addressName\":\"orders\",\"brokerName\":\"rt-queues\",\"maxConsumers\":\"5\",)"
            R"(\"name\":\"orders.q\",\"queueName\":\"orders.q\"}"])");
  // Configuration values must be strings: "5" was accepted above, while a bare number is turned
  // down.
  EXPECT_EQ(Call("PUT", "/core/artemis/queues/rt-queues/orders/orders.q", R"({"a":1})").status,
            400);

  EXPECT_EQ(Call("POST", "/core/artemis/queues/rt-queues/orders/fresh").status, 200);
  auto created = Items(JolokiaFixture::Operation("createQueue"));
  ASSERT_EQ(created.size(), 1u);
  // Without query parameters all 20 arguments are still sent, filled with defaults. The fifth is
  // the durable flag, true when the query leaves it out.
  EXPECT_EQ(Arguments(created[0]),
            R"(["orders","ANYCAST","fresh","",true,-1,false,false,false,-1,"",false,"",false,0,)"
            R"(-1,false,-1,-1,false])");
  EXPECT_EQ(Call("PATCH", "/core/artemis/queues/rt-queues/orders/fresh/disable").status, 200);
  {
    auto lk = fixture_->Lock();
    // The queue is in the fixture because the createQueue call above really added it; reading its
    // state takes the lock as well.
    EXPECT_FALSE(fixture_->Addresses()["orders"].queues["fresh"].enabled);
  }
  auto purged = Call("DELETE", "/core/artemis/queues/rt-queues/orders/orders.q/purge");
  EXPECT_EQ(purged.body, "1\n");
  fixture_->AddFault(F::Item(JolokiaFixture::Operation("destroyQueue(java.lang.String,boolean)"),
                             400,
                             "Operation destroyQueue(java.lang.String,boolean) is overloaded"));
  EXPECT_EQ(
      Call("DELETE", "/core/artemis/queues/rt-queues/orders/fresh?removeConsumers=true").status,
      200);
  // Two items again mean one refused try with the primitive signature and one retry.
  EXPECT_EQ(Items(JolokiaFixture::Operation("destroyQueue")).size(), 2u);
}

// Query flags, numbers and bodies read in the area's own forms: a flag is set only by "true" or
// "1", the first of repeated values counts, a number that does not read takes its default, and a
// body is read whatever its media type.
TEST_F(ArtemisRoutesTest, ValuesReadInTheAreasOwnForms) {
  Open("127.0.0.75", "rt-forms");
  {
    auto lk = fixture_->Lock();
    auto& orders = fixture_->Addresses()["orders"];
    orders.queues["orders.q"];
    orders.queues["orders.dlq"].durable = false;
  }
  const std::string queues = "/core/artemis/queues/rt-forms/orders";
  const std::string all = Call("GET", queues).body;
  const std::string durable = Call("GET", queues + "?onlyDurable=true").body;
  // The two reference answers must differ, or the comparisons below could not tell a flag that was
  // set from one that was ignored.
  ASSERT_NE(all, durable);
  struct Case {
    std::string query;
    const std::string* answer;
  };
  // Besides text that is not a number, a page size of 0 and a page of -2 also give the same answer
  // as a call without them. Of two repeated flags the first decides, in either order.
  for (const Case& c : std::vector<Case>{{"?onlyDurable=TRUE", &all},
                                         {"?onlyDurable=t", &all},
                                         {"?onlyDurable=1", &durable},
                                         {"?onlyDurable=1&onlyDurable=false", &durable},
                                         {"?onlyDurable=false&onlyDurable=1", &all},
                                         {"?page=x&perPage=0", &all},
                                         {"?page=-2&perPage=25.5", &all}}) {
    EXPECT_EQ(Call("GET", queues + c.query).body, *c.answer) << c.query;
  }

  // A flag that is present but not recognised becomes false, even where leaving it out means true,
  // so "TRUE" makes the queue non-durable. The value 4294967296 is 2 to the power of 32; it does
  // not fit 32 bits and gives the default, not a wrapped 0.
  EXPECT_EQ(Call("POST", queues + "/q2?durable=TRUE&maxConsumers=4294967296&groupBuckets=x").status,
            200);
  auto created = Items(JolokiaFixture::Operation("createQueue"));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(Arguments(created[0]),
            R"(["orders","ANYCAST","q2","",false,-1,false,false,false,-1,"",false,"",false,0,)"
            R"(-1,false,-1,-1,false])");

  // A null is refused as a configuration value, whereas in the list of routing types below it is
  // skipped like an empty string.
  auto null_value = Call("PUT", queues + "/orders.q", R"({"a":null})");
  EXPECT_EQ(null_value.status, 400);
  EXPECT_EQ(null_value.body, "{\"error\":\"invalid request body\"}\n");
  // Sent directly because Call would set the JSON content type.
  auto as_text = HttpRequest(backend_->Port(), "POST", "/core/artemis/addresses/rt-forms/events",
                             R"([null,"MULTICAST"])", {"Content-Type: text/plain"});
  ASSERT_TRUE(as_text);
  EXPECT_EQ(as_text->status, 200) << as_text->body;
  auto made = Items(JolokiaFixture::Operation("createAddress"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Arguments(made[0]), R"(["events","MULTICAST"])");
}

// The messages stay in the queue from step to step, so the later ids and page counts depend on the
// sends before them.
TEST_F(ArtemisRoutesTest, MessagesSentRepeatedBrowsedAndFound) {
  Open("127.0.0.73", "rt-msg");
  {
    auto lk = fixture_->Lock();
    fixture_->Addresses()["orders"].queues["orders.q"];
  }
  auto sent = Call("POST", "/core/artemis/messages/rt-msg/orders/orders.q",
                   R"({"type":"ARTEMIS","body":"hello","headers":{"h":"v"},"iteration":3})");
  EXPECT_EQ(sent.status, 200) << sent.body;
  auto sends = [&] { return Count(JolokiaFixture::Operation("sendMessage")); };
  // Polls for up to 5 seconds, so the messages may still be going out after the answer has come.
  for (int i = 0; i < 50 && sends() < 3; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sends(), 3u);
  auto first = Items(JolokiaFixture::Operation("sendMessage")).at(0);
  // The last arguments hold the credentials the broker was registered with. The 3 is not the
  // iteration count: the send further down, which gives no iteration, carries it too.
  EXPECT_EQ(Arguments(first), R"([{"h":"v"},3,"hello",false,"admin","s3cret",true])");
  auto too_many = Call("POST", "/core/artemis/messages/rt-msg/orders/orders.q",
                       R"({"type":"ARTEMIS","iteration":10001})");
  EXPECT_EQ(too_many.status, 500);
  // A request over the limit is refused as a whole; the count still stands at the three earlier
  // sends.
  EXPECT_EQ(sends(), 3u);
  EXPECT_EQ(Call("POST", "/core/artemis/messages/rt-msg/orders/orders.q", "[1]").status, 400);

  // Parameters fill both placeholder forms in the body and in header values, never header keys.
  fixture_->ClearRequests();
  // The log was just cleared, so the count below covers this send alone. Without an iteration one
  // message is sent.
  auto filled =
      Call("POST", "/core/artemis/messages/rt-msg/orders/orders.q",
           R"({"type":"ARTEMIS","body":"{{who}} and ${who}","headers":{"{{who}}":"${who}"},)"
           R"("params":[{"key":"who","value":{"type":"STRING","value":"Ann"}}]})");
  EXPECT_EQ(filled.status, 200) << filled.body;
  auto with_params = Items(JolokiaFixture::Operation("sendMessage"));
  ASSERT_EQ(with_params.size(), 1u);
  EXPECT_EQ(Arguments(with_params[0]),
            R"([{"{{who}}":"Ann"},3,"Ann and Ann",false,"admin","s3cret",true])");

  auto page = Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q?perPage=2");
  ASSERT_EQ(page.status, 200) << page.body;
  // The queue now holds four messages, ids 100 to 103, which makes two pages of two. The first
  // page holds 103, so the newest come first by default.
  EXPECT_NE(page.body.find(R"("pageCount":2)"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(R"("headers":{"{{who}}":"Ann"},"id":103)"), std::string::npos)
      << page.body;
  auto all = Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q/all?orderBy=OLDEST_FIRST");
  // The "all" route puts the four messages on one page.
  EXPECT_NE(all.body.find(R"("pageCount":1)"), std::string::npos) << all.body;
  EXPECT_LT(all.body.find(R"("id":100)"), all.body.find(R"("id":102)")) << all.body;
  // A size that does not read is an error here, unlike the page numbers and flags of the listings,
  // which fall back quietly.
  EXPECT_EQ(Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q?fromSize=x").body,
            "{\"error\":\"invalid fromSize\"}\n");
  EXPECT_EQ(Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q?toSize=1.5").body,
            "{\"error\":\"invalid toSize\"}\n");
  auto sized = Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q/all?fromSize=6&toSize=6");
  // No message fits a range of exactly 6: the bodies are 5 and 11 characters long. The page count
  // stays 1 even with nothing to show.
  EXPECT_EQ(sized.body, "{\"messages\":[],\"pageCount\":1}\n");

  // Browsing falls back to the JSON listing.
  fixture_->AddFault(F::Item(JolokiaFixture::Operation("browse()"), 404, "no browse"));
  auto one = Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q/101");
  EXPECT_EQ(one.status, 200) << one.body;
  EXPECT_NE(one.body.find(R"("body":"hello")"), std::string::npos) << one.body;
  // The log was cleared before the parameter test, so the single listing call also shows that the
  // pages above were served without the fallback.
  EXPECT_EQ(Count(JolokiaFixture::Operation("listMessagesAsJSON")), 1u);
  // A well-formed id that is not in the queue gives 404, while text that is no number is reported
  // as an invalid id.
  EXPECT_EQ(Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q/999").status, 404);
  EXPECT_EQ(Call("GET", "/core/artemis/messages/rt-msg/orders/orders.q/x1").body,
            "{\"error\":\"invalid message id\"}\n");
  auto gone = Call("GET", "/core/artemis/messages/rt-msg/orders/none");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "{\"error\":\"queue mbean not found for none\"}\n");
}

// Every kind of body a browse lists is shown, and typed property tables become headers.
TEST_F(ArtemisRoutesTest, EveryBodyKindAndTypedProperties) {
  Open("127.0.0.81", "rt-kinds");
  using Body = JolokiaFixture::Body;
  const json::Value typed = *json::Parse(
      R"({"IntProperties":{"n":5},"BooleanProperties":{"ok":true},"DoubleProperties":{"d":1.5},)"
      R"("StringProperties":{"s":"v"},"LongProperties":{}})");
  // Bytes that read as text are shown as they are, others as base64: 00 ff 10 becomes "AP8Q". Map
  // and object bodies are shown as the base64 of their raw bytes.
  struct Case {
    int64_t id;
    Body kind;
    // Bodies with zero bytes are built with an explicit length, since a string made from the
    // literal alone would end at the first zero.
    std::string body;
    std::string shown;  // the answer's "body" member, "" when it has none
  } cases[] = {
      {1, Body::kText, "hello", "hello"},
      {2, Body::kBytes, "plain bytes", "plain bytes"},
      {3, Body::kBytes, std::string("\x00\xff\x10", 3), "AP8Q"},
      {4, Body::kMap, std::string("\x00\x00\x00\x01\x01k\x0a", 7), "AAAAAQFrCg=="},
      {5, Body::kObject, std::string("\xac\xed\x00\x05t\x00\x02hi", 9), "rO0ABXQAAmhp"},
      {6, Body::kEmpty, "", ""},
  };
  {
    auto lk = fixture_->Lock();
    auto& q = fixture_->Addresses()["orders"].queues["orders.q"];
    for (const auto& c : cases)
      q.messages.push_back(JolokiaFixture::MessageRow(c.id, c.kind, c.body, typed));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto a = Call("GET", "/core/artemis/messages/rt-kinds/orders/orders.q/" + std::to_string(c.id));
    ASSERT_EQ(a.status, 200) << a.body;
    auto v = json::Parse(a.body);
    ASSERT_TRUE(v) << a.body;
    const json::Value* body = v->Find("body");
    // An absent member and an empty one both count as "", so the empty message may be answered
    // either way.
    EXPECT_EQ(body ? body->text() : "", c.shown) << a.body;
    // The tables are merged into one set of headers in key order, each value turned into text. The
    // empty table adds nothing.
    EXPECT_EQ(json::Serialize(*v->Find("headers")), R"({"d":"1.5","n":"5","ok":"true","s":"v"})");
  }
}

TEST_F(ArtemisRoutesTest, ConnectionsSessionsConsumersAndProducers) {
  Open("127.0.0.74", "rt-clients", R"(,"managementAddress":"activemq.management")");
  {
    auto lk = fixture_->Lock();
    fixture_->Addresses()["orders"].queues["orders.q"];
    auto parse = [](const char* t) { return *json::Parse(t); };
    // The rows are uneven on purpose: c2, s9, consumer 6 and the second producer lack members that
    // their neighbours have, to show what the routes answer then.
    fixture_->Connections() = {
        parse(
            R"({"connectionID":"c1","clientAddress":"/10.0.0.1:5000","creationTime":1700000000000,)"
            R"("implementation":"RemotingConnectionImpl","sessionCount":1})"),
        parse(R"({"connectionID":"c2","clientAddress":"/10.0.0.2:5000","sessionCount":0})")};
    // This link gives connection c1 its session ids and session s1 its connection, which the
    // session's own row does not name.
    fixture_->ConnectionSessions()["c1"] = {"s1"};
    fixture_->Sessions() = {parse(R"({"sessionID":"s1","principal":"bob","consumerCount":1})"),
                            parse(R"({"sessionID":"s9"})")};
    fixture_->Consumers() = {
        parse(R"({"consumerID":5,"connectionID":"c1","sessionID":"s1","queueName":"orders.q"})"),
        parse(R"({"consumerID":6,"queueName":"activemq.management.x"})")};
    fixture_->Producers() = {
        parse(
            R"({"connectionID":"c1","sessionID":"s1","destination":"orders::orders.q","msgSent":4})"),
        parse(R"({"destination":"orders"})")};
  }
  auto conns = Call("GET", "/core/artemis/connections/rt-clients?search=10.0.0.1");
  ASSERT_EQ(conns.status, 200) << conns.body;
  EXPECT_NE(conns.body.find(R"("id":"c1","implementation":"RemotingConnectionImpl",)"
                            R"("sessionCount":1,"sessionIds":["s1"]}],"pageCount":1)"),
            std::string::npos)
      << conns.body;
  fixture_->ClearRequests();
  auto past = Call("GET", "/core/artemis/connections/rt-clients?page=5");
  EXPECT_EQ(past.body, "{\"connections\":[],\"pageCount\":1}\n");
  // Page 5 is past the end, so no connection is shown and no sessions are looked up. The bracket
  // in the name keeps longer operation names with the same beginning out of the count.
  EXPECT_EQ(Count(JolokiaFixture::Operation("listSessions(")), 0u);

  auto sessions = Call("GET", "/core/artemis/sessions/rt-clients");
  ASSERT_EQ(sessions.status, 200) << sessions.body;
  EXPECT_NE(sessions.body.find(R"("connectionId":"c1","consumerCount":1,"id":"s1","metadata":{},)"
                               R"("user":"bob")"),
            std::string::npos)
      << sessions.body;
  // For the bare row the count becomes 0, while the unknown connection and user are left out
  // instead of being sent empty.
  EXPECT_NE(sessions.body.find(R"({"consumerCount":0,"id":"s9","metadata":{}})"), std::string::npos)
      << sessions.body;
  auto consumers = Call("GET", "/core/artemis/consumers/rt-clients/orders");
  // The row names just the queue; its address is worked out from that. The numeric id 5 comes back
  // as text, and the members the row lacks get false and 0.
  EXPECT_NE(consumers.body.find(R"("addressName":"orders","browseOnly":false,"connectionId":"c1",)"
                                R"("deliveringCount":0,"id":"5")"),
            std::string::npos)
      << consumers.body;
  EXPECT_EQ(consumers.body.find(R"("id":"6")"), std::string::npos) << consumers.body;
  auto producers = Call("GET", "/core/artemis/producers/rt-clients");
  // A destination of the form address::queue is split at the double colon. The plain "orders"
  // below gives an address and no queue name.
  EXPECT_NE(producers.body.find(R"("addressName":"orders","connectionId":"c1","msgSent":4,)"
                                R"("queueName":"orders.q")"),
            std::string::npos)
      << producers.body;
  EXPECT_NE(producers.body.find(R"({"addressName":"orders","msgSent":0})"), std::string::npos)
      << producers.body;

  EXPECT_EQ(Call("DELETE", "/core/artemis/connections/rt-clients/c2").status, 200);
  EXPECT_EQ(Call("DELETE", "/core/artemis/sessions/rt-clients/c1/s1").status, 200);
  EXPECT_EQ(Call("DELETE", "/core/artemis/consumers/rt-clients/s1/5").status, 200);
  // The endpoint now answers the close call with the text "0" instead of reporting an error. The
  // route takes that as nothing closed and answers 404, though the same request succeeded just
  // before.
  fixture_->SetCloseConsumerAnswer(json::Value::String("0"));
  auto open = Call("DELETE", "/core/artemis/consumers/rt-clients/s1/5");
  EXPECT_EQ(open.status, 404);
  EXPECT_EQ(open.body, "{\"error\":\"consumer not found\"}\n");
}

}  // namespace
}  // namespace vorn::testing
