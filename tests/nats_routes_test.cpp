// The NATS routes of the running backend against a real nats-server: a broker added through the
// management routes is verified, and its streams, consumers and messages are served with the
// texts and statuses of the area.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/backend.hpp"
#include "tests/support/nats.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

class NatsRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = new Backend(VORN_BINARY);
    ASSERT_TRUE(backend_->Start()) << backend_->Err();
    const std::string url =
        "nats://vorn-test:" + Nats().password + "@127.0.0.1:" + std::to_string(Nats().user);
    auto added = Call("POST", "/core/brokers/management",
                      R"({"type":"NATS","name":"routes","url":")" + url + R"("})");
    ASSERT_EQ(added.status, 201) << added.body;
    ASSERT_NE(added.body.find(R"("verified":true)"), std::string::npos) << added.body;
    ASSERT_EQ(added.body.find(Nats().password), std::string::npos) << added.body;
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(backend_->Stop(), 0);
    EXPECT_EQ(backend_->Err().find(Nats().password), std::string::npos);
    delete backend_;
  }
  static HttpAnswer Call(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         std::vector<std::string> headers = {"Content-Type: application/json"}) {
    auto a = HttpRequest(backend_->Port(), method, target, body, headers);
    return a ? *a : HttpAnswer{};
  }
  static Backend* backend_;
};

Backend* NatsRoutesTest::backend_ = nullptr;

TEST_F(NatsRoutesTest, BrokerReviewAndConfiguration) {
  auto review = Call("GET", "/core/nats/brokers/routes/review");
  EXPECT_EQ(review.status, 200) << review.body;
  EXPECT_NE(review.body.find(R"("name":"routes")"), std::string::npos) << review.body;
  auto config = Call("GET", "/core/nats/brokers/routes/config");
  EXPECT_EQ(config.status, 200) << config.body;
  EXPECT_NE(config.body.find(R"("authRequired":true)"), std::string::npos) << config.body;
  EXPECT_NE(config.body.find(R"("port":)" + std::to_string(Nats().user)), std::string::npos);
  auto unknown = Call("GET", "/core/nats/brokers/nobody/review");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "{\"error\":\"nats broker not found: nobody\"}\n");
}

// Requests read and answers written as the area always did: a body sent as other than JSON is
// refused, query values that do not read are left out, JSON is indented on "pretty".
TEST_F(NatsRoutesTest, RequestsReadAndAnswersWrittenAsBefore) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    std::vector<std::string> headers;
    int status;
    std::string answer;  // the whole body, or a part of it after "~"
  } cases[] = {
      {"GET", "/core/nats/brokers/nobody/review?pretty", "", {}, 500,
       "{\n  \"error\": \"nats broker not found: nobody\"\n}\n"},
      {"POST", "/core/nats/streams/routes", R"({"name":"TXT","config":{"subjects":["txt.>"]}})",
       {"Content-Type: text/plain"}, 400, "{\"error\":\"invalid JSON body\"}\n"},
      {"GET", "/core/nats/streams/routes?page=x&page=2&perPage=99999999999&onlyFavorites=maybe",
       "", {}, 200, "~\"pageCount\":"},
      {"GET", "/core/nats/consumers/routes?orderBy=SIDEWAYS&page=", "", {}, 200, "~\"pageCount\":"},
  };
  for (const Case& c : cases) {
    auto got = Call(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(got.status, c.status) << c.target << ": " << got.body;
    if (c.answer.front() == '~') {
      EXPECT_NE(got.body.find(c.answer.substr(1)), std::string::npos) << c.target << ": " << got.body;
    } else {
      EXPECT_EQ(got.body, c.answer) << c.target;
    }
  }
}

TEST_F(NatsRoutesTest, StreamsConsumersMessagesAndSends) {
  auto made = Call("POST", "/core/nats/streams/routes",
                   R"({"name":"RT","config":{"subjects":["rt.>"],"storageType":"memory",)"
                   R"("maxAge":"90s"}})");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_NE(made.body.find(R"("maxAge":"1m30s")"), std::string::npos) << made.body;
  auto bad_body = Call("POST", "/core/nats/streams/routes", "{not json");
  EXPECT_EQ(bad_body.status, 400);
  EXPECT_EQ(bad_body.body, "{\"error\":\"invalid JSON body\"}\n");
  auto listed = Call("GET", "/core/nats/streams/routes?search=rt&page=abc&orderBy=oldest_first");
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_NE(listed.body.find(R"("pageCount":1)"), std::string::npos) << listed.body;
  EXPECT_EQ(Call("GET", "/core/nats/streams/get/routes/RT").status, 200);

  // Sends: one into the stream, one outside its subjects; only the first is audited.
  auto sent = Call("POST", "/core/nats/messages/routes/RT/rt.a",
                   R"({"type":"NATS","payload":"hello","headers":{"h":"v"}})");
  EXPECT_EQ(sent.status, 200) << sent.body;
  auto outside = Call("POST", "/core/nats/messages/routes/RT/other", R"({"type":"NATS"})");
  EXPECT_EQ(outside.status, 500);
  EXPECT_EQ(outside.body, "{\"error\":\"subject not found in stream: other\"}\n");
  auto not_json = Call("POST", "/core/nats/messages/routes/RT/rt.a", "payload", {});
  EXPECT_EQ(not_json.status, 400);
  auto actions = Call("GET", "/core/actions");
  size_t audited = 0;
  for (size_t at = 0; (at = actions.body.find("SEND_NATS_MESSAGE", at)) != std::string::npos;
       ++at) {
    ++audited;
  }
  EXPECT_EQ(audited, 1u) << actions.body;

  auto all = Call("GET", "/core/nats/messages/routes/RT/all");
  EXPECT_EQ(all.status, 200) << all.body;
  EXPECT_NE(all.body.find(R"("payload":"hello")"), std::string::npos) << all.body;
  EXPECT_NE(all.body.find(R"("pageCount":1)"), std::string::npos) << all.body;
  auto one = Call("GET", "/core/nats/messages/routes/RT/1");
  EXPECT_EQ(one.status, 200) << one.body;
  EXPECT_NE(one.body.find(R"("streamSeq":1)"), std::string::npos) << one.body;
  auto bad_seq = Call("GET", "/core/nats/messages/routes/RT/abc");
  EXPECT_EQ(bad_seq.status, 400);
  EXPECT_EQ(bad_seq.body, "{\"error\":\"invalid seq\"}\n");
  auto paged = Call("GET", "/core/nats/messages/routes/RT?searchDepth=10&perPage=1");
  EXPECT_EQ(paged.status, 200) << paged.body;
  // Dates: with a zone offset, without a zone (UTC), and unreadable (no filter).
  struct DateCase {
    const char* query;
    bool kept;
  };
  const DateCase dates[] = {
      {"fromDate=2999-01-01T03:00:00%2B03:00", false},
      {"fromDate=2000-01-01T00:00:00", true},
      {"toDate=2000-01-01T00:00:00.5", false},
      {"fromDate=yesterday", true},
  };
  for (const DateCase& d : dates) {
    auto got = Call("GET", std::string("/core/nats/messages/routes/RT?") + d.query);
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body.find("\"payload\":\"hello\"") != std::string::npos, d.kept)
        << d.query << ": " << got.body;
  }

  // A consumer with a pending message is kept unless forced; the stream with it likewise.
  auto consumer = Call("POST", "/core/nats/consumers/routes",
                       R"({"streamName":"RT","name":"c1","config":{"ackPolicy":"explicit"}})");
  EXPECT_EQ(consumer.status, 200) << consumer.body;
  auto consumers = Call("GET", "/core/nats/consumers/routes/RT");
  EXPECT_NE(consumers.body.find(R"("name":"c1")"), std::string::npos) << consumers.body;
  EXPECT_NE(Call("GET", "/core/nats/consumers/routes").body.find(R"("name":"c1")"),
            std::string::npos);
  auto busy = Call("DELETE", "/core/nats/consumers/routes/RT/c1?forceDelete=yes");
  EXPECT_EQ(busy.status, 500);
  EXPECT_EQ(busy.body, "{\"error\":\"consumer in work: c1\"}\n");
  auto kept = Call("DELETE", "/core/nats/streams/routes/RT");
  EXPECT_EQ(kept.status, 500);
  EXPECT_EQ(kept.body, "{\"error\":\"stream has consumers: RT\"}\n");
  EXPECT_EQ(Call("DELETE", "/core/nats/consumers/routes/RT/c1?forceDelete=1").status, 200);

  EXPECT_EQ(Call("POST", "/core/nats/streams/routes/RT?subjectName=rt.a").status, 200);
  auto updated = Call("PUT", "/core/nats/streams/routes/RT",
                      R"({"subjects":["rt.>"],"storageType":"memory","description":"u"})");
  EXPECT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(Call("DELETE", "/core/nats/streams/routes/RT").status, 200);
  EXPECT_EQ(Call("GET", "/core/nats/streams/get/routes/RT").status, 500);
}

// A subject, name or header that would end the protocol line it is written on is refused with
// 400 naming it before anything is sent: a line smuggled after CR LF deletes no other stream and
// stores nothing, and the broker's shared connection keeps serving.
// A duration member takes Go's form and ISO 8601, as the server then keeps it; one in neither is
// refused naming the forms it takes.
TEST_F(NatsRoutesTest, DurationsInEitherFormAndRefusedNamingTheForms) {
  struct Case {
    std::string name, max_age;
    int status;
    std::string shown;  // maxAge as read back from the server, or the error
  };
  const Case cases[] = {
      {"AGEISO", "PT1H", 200, "1h0m0s"},
      {"AGEGO", "1h30m", 200, "1h30m0s"},
      {"AGEBAD", "an hour", 400,
       R"({"error":"maxAge: \"an hour\" is not a duration: give it as 1h30m, 90s, 500ms, a number )"
       R"(of nanoseconds, or in ISO 8601 as PT1H30M"})"
       "\n"},
  };
  for (const Case& c : cases) {
    auto made = Call("POST", "/core/nats/streams/routes",
                     R"({"name":")" + c.name + R"(","config":{"subjects":[")" + c.name +
                         R"(.>"],"storageType":"memory","maxAge":")" + c.max_age + R"("}})");
    EXPECT_EQ(made.status, c.status) << c.name << ": " << made.body;
    if (c.status != 200) {
      EXPECT_EQ(made.body, c.shown);
      continue;
    }
    auto got = Call("GET", "/core/nats/streams/get/routes/" + c.name);
    EXPECT_NE(got.body.find(R"("maxAge":")" + c.shown + "\""), std::string::npos) << got.body;
    EXPECT_EQ(Call("DELETE", "/core/nats/streams/routes/" + c.name + "?forceDelete=1").status, 200);
  }
}

TEST_F(NatsRoutesTest, InputThatWouldBreakTheProtocolLineIsRefused) {
  for (const char* stream :
       {R"({"name":"INJ","config":{"subjects":["inj.>"],"storageType":"memory"}})",
        R"({"name":"VICTIM","config":{"subjects":["victim.>"],)"
        R"("storageType":"memory"}})"}) {
    auto made = Call("POST", "/core/nats/streams/routes", stream);
    ASSERT_EQ(made.status, 200) << made.body;
  }
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    std::string error;
  };
  const std::string msg = R"({"type":"NATS","payload":"p"})";
  const Case cases[] = {
      {"POST", "/core/nats/messages/routes/INJ/inj.a%0D%0APUB%20$JS.API.STREAM.DELETE.VICTIM%200",
       msg, R"(invalid subject name: \"inj.a\\r\\nPUB $JS.API.STREAM.DELETE.VICTIM 0\")"},
      {"POST", "/core/nats/messages/routes/INJ/inj.a%20b", msg,
       R"(invalid subject name: \"inj.a b\")"},
      {"POST", "/core/nats/messages/routes/INJ/inj.*", msg, R"(invalid subject name: \"inj.*\")"},
      {"POST", "/core/nats/messages/routes/INJ/inj.%3E", msg,
       R"(invalid subject name: \"inj.\u003e\")"},
      {"POST", "/core/nats/messages/routes/INJ/inj.a",
       R"({"type":"NATS","headers":{"h: x\r\nPUB $JS.API.STREAM.DELETE.VICTIM 0\r\n":"v"}})",
       R"(invalid header name: \"h: x\\r\\nPUB $JS.API.STREAM.DELETE.VICTIM 0\\r\\n\")"},
      {"POST", "/core/nats/messages/routes/INJ/inj.a",
       R"({"type":"NATS","headers":{"h":"v\r\n\r\nPUB $JS.API.STREAM.DELETE.VICTIM 0"}})",
       R"(invalid value of header h: \"v\\r\\n\\r\\nPUB $JS.API.STREAM.DELETE.VICTIM 0\")"},
      {"POST", "/core/nats/streams/routes",
       R"({"name":"BAD","config":{"subjects":["bad.a b"],"storageType":"memory"}})",
       R"(invalid stream subject: \"bad.a b\")"},
      {"PUT", "/core/nats/streams/routes/INJ", R"({"subjects":["inj.>.x"],"storageType":"memory"})",
       R"(invalid stream subject: \"inj.\u003e.x\")"},
      {"POST", "/core/nats/consumers/routes",
       R"({"streamName":"INJ","name":"c.x","config":{"ackPolicy":"explicit"}})",
       R"(invalid consumer name: \"c.x\")"},
      {"POST", "/core/nats/consumers/routes",
       R"({"streamName":"INJ","name":"c2","config":{"filterSubject":"inj.\r\nx"}})",
       R"(invalid filter subject: \"inj.\\r\\nx\")"},
      {"GET", "/core/nats/messages/routes/INJ?subscribeSubject=inj.%0D%0Ax", "",
       R"(invalid subscribe subject: \"inj.\\r\\nx\")"},
      {"DELETE", "/core/nats/streams/routes/VICTIM%0D%0A", "",
       R"(invalid stream name: \"VICTIM\\r\\n\")"},
  };
  for (const Case& c : cases) {
    auto got = Call(c.method, c.target, c.body);
    EXPECT_EQ(got.status, 400) << c.target << " " << c.body << ": " << got.body;
    EXPECT_EQ(got.body, "{\"error\":\"" + c.error + "\"}\n") << c.target << " " << c.body;
  }
  auto victim = Call("GET", "/core/nats/streams/get/routes/VICTIM");
  EXPECT_EQ(victim.status, 200) << victim.body;
  auto sent = Call("POST", "/core/nats/messages/routes/INJ/inj.a", msg);
  EXPECT_EQ(sent.status, 200) << sent.body;
  auto stored = Call("GET", "/core/nats/messages/routes/INJ/all");
  size_t kept = 0;
  for (size_t at = 0; (at = stored.body.find(R"("payload":)", at)) != std::string::npos; ++at) {
    ++kept;
  }
  EXPECT_EQ(kept, 1u) << stored.body;
  EXPECT_EQ(Call("GET", "/core/nats/streams/get/routes/BAD").status, 500);
  for (const char* name : {"INJ", "VICTIM"}) {
    EXPECT_EQ(
        Call("DELETE", std::string("/core/nats/streams/routes/") + name + "?forceDelete=1").status,
        200);
  }
}

}  // namespace
}  // namespace vorn::testing
