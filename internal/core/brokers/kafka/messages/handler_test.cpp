// The send route's series against the in-memory topic: the first message before the answer, the
// further ones in the background, stopped by the first refused record with one "MESSAGES_FAILED"
// notification, ended at once by shutdown during a long interval; the audit of a sent message.
#include "internal/core/brokers/kafka/messages/handler.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/messages/fake_client_test_support.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::kafka::messages {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::FakeTopic;

struct Recorder : core::utils::NotificationSender,
                  core::utils::NotificationUserGetter,
                  core::service::Auditor {
  std::mutex mu;
  std::vector<std::string> notes, audits;
  Status SendNotification(const std::optional<std::string>&, const core::model::UserEntity&,
                          std::string_view sub_type, const std::vector<std::string>&) override {
    std::lock_guard lk(mu);
    notes.emplace_back(sub_type);
    return {};
  }
  Result<core::model::UserEntity> GetUser() override { return core::model::UserEntity{}; }
  void DoAudit(std::string_view sub_type, const std::map<std::string, std::string>& a) override {
    std::lock_guard lk(mu);
    audits.push_back(std::string(sub_type) + " " + a.at("topicName") + " " + a.at("count"));
  }
  std::vector<std::string> Notes() {
    std::lock_guard lk(mu);
    return notes;
  }
};

class MessagesHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    topic_.Fill(0, 0);
    auto brokers = testing::BrokersOver(&topic_);
    rec_ = std::make_shared<Recorder>();
    handler_ = std::make_shared<MessagesHandler>(
        std::make_shared<const MessageService>(brokers, nullptr),
        Workspace{nullptr, nullptr, nullptr, rec_, rec_, rec_}, stop_.get_token(), nullptr);
    // The generated route table over the composite, as the service serves it.
    composite_.kafka_messages_handler = handler_;
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
  }
  std::pair<int, std::string> Post(const std::string& body,
                                   const std::string& path = "/core/kafka/messages/k/t") {
    http::Request r;
    r.method = "POST";
    r.target = r.path = path;
    r.body = body;
    r.headers.Set("Content-Type", "application/json");
    r.headers.Set("Content-Length", std::to_string(body.size()));
    http::Context c(std::move(r));
    app_.Serve(c);
    return {c.Resp().status, c.Resp().body};
  }
  size_t Produced() {
    std::lock_guard lk(topic_.mu);
    return topic_.produced.size();
  }
  void WaitNotes(size_t n) {
    for (int i = 0; i < 200 && rec_->Notes().size() < n; ++i) std::this_thread::sleep_for(10ms);
  }
  FakeTopic topic_;
  std::stop_source stop_;
  std::shared_ptr<Recorder> rec_;
  http::App app_;
  std::shared_ptr<MessagesHandler> handler_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
};

TEST_F(MessagesHandlerTest, SeriesEndsAtTheFirstRefusedRecord) {
  topic_.fail_at = 2;  // the third message
  auto [status, body] = Post(R"({"partition":0,"content":"x","iteration":5})");
  ASSERT_EQ(status, 200) << body;
  WaitNotes(1);
  EXPECT_EQ(rec_->Notes(), std::vector<std::string>{"MESSAGES_FAILED"});
  EXPECT_EQ(Produced(), 2u);
  EXPECT_EQ(rec_->audits, std::vector<std::string>{"SEND_KAFKA_MESSAGE t 5"});
}

TEST_F(MessagesHandlerTest, SeriesSentAndSingleSendsNotified) {
  auto one = Post(R"({"partition":0,"content":"x","iteration":1})");
  ASSERT_EQ(one.first, 200);
  auto [status, body] = Post(R"({"partition":0,"content":"x","iteration":"3","interval":"P1M"})");
  ASSERT_EQ(status, 200) << body;  // the calendar interval is ignored: no wait
  WaitNotes(1);
  EXPECT_EQ(rec_->Notes(), std::vector<std::string>{"MESSAGES_SENT"});
  EXPECT_EQ(Produced(), 4u);
}

TEST_F(MessagesHandlerTest, FailedFirstSendIsNotAuditedNorRepeated) {
  topic_.fail_at = 0;
  auto [status, body] = Post(R"({"partition":0,"iteration":3})");
  EXPECT_EQ(status, 500);
  EXPECT_EQ(body, R"({"error":"failed to send message: [87] INVALID_RECORD: refused"})"
                  "\n");
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(rec_->audits.empty());
  EXPECT_TRUE(rec_->Notes().empty());
  EXPECT_EQ(Produced(), 0u);
}

TEST_F(MessagesHandlerTest, ShutdownEndsAWaitingSeries) {
  auto [status, body] = Post(R"({"partition":0,"iteration":4,"interval":"PT1H"})");
  ASSERT_EQ(status, 200) << body;
  const auto t0 = std::chrono::steady_clock::now();
  stop_.request_stop();
  handler_->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(rec_->Notes(), std::vector<std::string>{"MESSAGES_FAILED"});
  EXPECT_EQ(Produced(), 1u);
  auto after = Post(R"({"partition":0,"iteration":2})");
  EXPECT_EQ(after.first, 503);
  EXPECT_EQ(Produced(), 1u);
}

// An import reads a JSON list of messages; a body that holds no list (null among them) is refused
// before anything is sent.
TEST_F(MessagesHandlerTest, ImportTakesAListOnly) {
  const std::string all = "/core/kafka/messages/k/t/all";
  struct Case {
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"[]", 200, "{\"count\":0,\"status\":\"imported\"}\n"},
      {"", 400, "{\"error\":\"invalid request body\"}\n"},
      {"null", 400, "{\"error\":\"invalid request body\"}\n"},
      {"{}", 400, "{\"error\":\"invalid request body\"}\n"},
  };
  for (const Case& c : cases) {
    auto [status, body] = Post(c.body, all);
    EXPECT_EQ(status, c.status) << c.body;
    EXPECT_EQ(body, c.answer) << c.body;
  }
  EXPECT_EQ(Produced(), 0u);
}

}  // namespace
}  // namespace vorn::kafka::messages
