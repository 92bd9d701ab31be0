/*
 * Runs the read step against sources made in the test, so no broker is needed. The fixture queues
 * the candidates for each poll and records the queries and selectors the step sends; the bound
 * values are then read back from the shared store under scenario 7. The tests cover matching and
 * binding, the failures before and during a read, the time limit and the stop, and the logging of
 * notes.
 */
#include "internal/workflow/engine/steps/read_message_step.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/core/brokers/kafka/kind.hpp"
#include "internal/core/brokers/tarantool/kind.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/durable/orchestrator.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using namespace std::chrono_literals;

// A document whose read node "r" sits inside a sub-process, as the editor saves it.
std::string Doc(std::string_view selector) {
  // Node "r" is one level down, so every test using this document also depends on the search
  // through children.
  return R"({"nodes":[{"uuid":"sp","type":"SUB_PROCESS","children":[
    {"uuid":"r","type":"READ_MESSAGE","properties":{"queueSelector":)" +
         std::string(selector) + "}}]}]}";
}
constexpr std::string_view kKafka = R"({"brokerType":"KAFKA","brokerName":"b","topicName":"t"})";

// Holds what outlasts a single Run: the store, the queued polls and the recorded calls. Each Run
// builds a new step over them, so a test that runs twice must clear what it wants to count afresh.
class ReadMessageStepTest : public ::testing::Test {
 protected:
  // A source of the kinds KAFKA and TARANTOOL that records its queries and answers the queued
  // polls in turn (no candidate once they are used up).
  ReadSources Sources() {
    ReadSource src = [this](const CallContext&, const json::Value& sel,
                            const ReadQuery& q) -> Result<std::vector<Candidate>> {
      // Recorded before the queue is looked at, so polls that find nothing are counted too.
      queries_.push_back(q);
      selectors_.push_back(json::Serialize(sel));
      if (polls_.empty()) return std::vector<Candidate>{};
      auto next = std::move(polls_.front());
      polls_.erase(polls_.begin());
      return next;
    };
    // Both types share one source and therefore one queue. The rules are the real ones of the two
    // kinds, so selectors are checked as they are outside the tests.
    return {{"KAFKA", {kafka::Kind().read_selectors[0], src}},
            {"TARANTOOL", {tarantool::Kind().read_selectors[0], src}}};
  }
  Status Run(std::string doc, models::ReadMessagePropertiesDto p, std::stop_token stop = {}) {
    // An interval of 10ms replaces the default second, so cases that need several polls stay
    // quick.
    ReadMessageStep step(Sources(), store_, 10ms);
    return step.Execute(CallContext(std::move(stop)), 7, doc, "r", p);
  }
  std::string Var(const std::string& name) {
    auto vars = store_->GetContextMap(7);
    // Gives a marker in place of a failure, so a test can also check that nothing was bound.
    if (!vars || !vars->contains(name)) return "<none>";
    return json::Serialize(vars->at(name));
  }

  std::shared_ptr<context::runtime::Store> store_ = std::make_shared<context::runtime::Store>();
  std::vector<std::vector<Candidate>> polls_;
  std::vector<ReadQuery> queries_;
  std::vector<std::string> selectors_;
};

// The first poll offers only a message of another kind, so the step must poll again. In the
// second, the candidate at index 1 is the first match: its total is bound and the 99 behind it is
// ignored.
TEST_F(ReadMessageStepTest, FirstMatchingCandidateIsBoundAndEndsTheWait) {
  polls_.push_back({{Headers{{"kind", "other"}}, R"({"order":{"total":1}})"}});
  polls_.push_back({{Headers{{"kind", "other"}}, R"({"order":{"total":2}})"},
                    {Headers{{"kind", "paid"}}, R"({"order":{"total":12.50,"id":"A-1"}})"},
                    {Headers{{"kind", "paid"}}, R"({"order":{"total":99}})"}});
  models::ReadMessagePropertiesDto p;
  p.header_regex = R"("kind":"paid")";
  p.binding_rules = R"({"order":{"total":"%{ total }","id":"%{orderId}"}})";
  p.seek_direction = "FORWARD";
  ASSERT_TRUE(Run(Doc(kKafka), p));
  ASSERT_EQ(queries_.size(), 2u);  // the first poll had no match
  // The body holds 12.50 and the store gives back 12.5. The spaces inside "%{ total }" are not
  // part of the name.
  EXPECT_EQ(Var("total"), "12.5");
  EXPECT_EQ(Var("orderId"), R"("A-1")");
  // The selector is read whole from the nested node; the window is one minute by default.
  EXPECT_EQ(selectors_[0], kKafka);
  EXPECT_EQ(queries_[0].order, "OLDEST_FIRST");
  EXPECT_EQ(queries_[0].seek_direction, "FORWARD");
  auto width = queries_[0].window.to.instant.seconds - queries_[0].window.from.instant.seconds;
  EXPECT_EQ(width, 60);

  // Without an expression every message matches, even one without headers or body.
  p.seek_direction.reset();
  p.seek_deep_in_minutes = 5;
  p.header_regex.reset();
  // The binding rules of the first run are still set, so this also shows that an empty body does
  // not fail under them.
  polls_.push_back({{std::nullopt, ""}});
  // Cleared so that index 0 below is the first query of this second run.
  queries_.clear();
  ASSERT_TRUE(Run(Doc(kKafka), p));
  ASSERT_FALSE(queries_.empty());
  EXPECT_EQ(queries_[0].order, "NEWEST_FIRST");
  EXPECT_EQ(queries_[0].seek_direction, "BACKWARD");
  // Five minutes of depth make a window of 300 seconds.
  EXPECT_EQ(queries_[0].window.to.instant.seconds - queries_[0].window.from.instant.seconds, 300);
}

// Each row gives the start of the expected error and the number of reads made before it. NATS is a
// kind with a selector rule elsewhere, but the fixture has no source for it, so it is refused just
// like ETCD.
TEST_F(ReadMessageStepTest, FailuresNameTheNode) {
  models::ReadMessagePropertiesDto bad_regex;
  bad_regex.header_regex = "(";
  models::ReadMessagePropertiesDto rules;
  rules.binding_rules = R"({"a":"%{a}"})";
  const struct {
    std::string doc;
    models::ReadMessagePropertiesDto props;
    std::vector<Candidate> poll;
    std::string want;
    // Zero shows that the refusal came before the source was asked.
    size_t reads;
  } cases[] = {
      {Doc(R"({"brokerType":"ETCD","brokerName":"b"})"),
       {},
       {},
       R"(READ_MESSAGE r: broker "ETCD" is not supported or service is nil)",
       0},
      {Doc(R"({"brokerType":"NATS","brokerName":"b","streamName":"s"})"),
       {},
       {},
       R"(READ_MESSAGE r: broker "NATS" is not supported or service is nil)",
       0},
      {Doc(R"({"brokerType":""})"), {}, {}, "READ_MESSAGE r: queueSelector.brokerType is empty", 0},
      {R"({"nodes":[{"uuid":"x","properties":{}}]})",
       {},
       {},
       R"(READ_MESSAGE r: node "r" not found in BPMN)",
       0},
      {Doc(kKafka),
       bad_regex,
       {},
       "READ_MESSAGE r: headerRegex: error parsing regexp: missing ): (",
       0},
      {Doc(R"({"brokerType":"KAFKA","brokerName":"b"})"),
       {},
       {},
       "READ_MESSAGE r: kafka: brokerName and topicName required",
       0},
      {Doc(kKafka), rules, {{std::nullopt, "not json"}}, "READ_MESSAGE r: message body JSON: ", 1},
  };
  // The rows share the fixture's queue and records, so both are emptied before each one.
  for (const auto& c : cases) {
    queries_.clear();
    polls_.clear();
    if (!c.poll.empty()) polls_.push_back(c.poll);
    auto st = Run(c.doc, c.props);
    ASSERT_FALSE(st.has_value()) << c.want;
    // Only the beginning is compared, because the body error goes on with the JSON reader's own
    // text.
    EXPECT_EQ(st.error().Text().substr(0, c.want.size()), c.want);
    // The selector without topicName also counts zero: its error comes from the first poll, but
    // ahead of the read.
    EXPECT_EQ(queries_.size(), c.reads) << c.want;
  }
  // The one row with a rule for "a" failed on its body, so no variable may be left behind.
  EXPECT_EQ(Var("a"), "<none>");
}

TEST_F(ReadMessageStepTest, TimeLimitStopAndTarantoolHeaders) {
  // A Tarantool task has no headers: an expression that needs one never finds it.
  models::ReadMessagePropertiesDto p;
  p.header_regex = "kind";
  p.timeout = 1;
  // The word "kind" stands in the body, where the expression must not look. With at least 10ms
  // between polls, 500 answers last about five seconds, well past the limit of one second.
  for (int i = 0; i < 500; ++i) polls_.push_back({{std::nullopt, R"({"kind":1})"}});
  const auto t0 = std::chrono::steady_clock::now();
  auto st = Run(Doc(R"({"brokerType":"TARANTOOL","brokerName":"b","spaceName":"q"})"), p);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "READ_MESSAGE r: timeout waiting for a matching message");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1s);
  // Far more polls fit in a second; the low bound only shows that polling went on and allows for a
  // slow machine.
  EXPECT_GT(queries_.size(), 5u);

  // Without a limit the wait goes on until the run is stopped: the cancellation, unwrapped.
  p.timeout.reset();
  std::stop_source stop;
  // Declared after stop, so the thread is joined before the stop source it refers to is destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  // Answers left over from the first wait may still be served here; none has headers, so they
  // cannot match either.
  st = Run(Doc(kKafka), p, stop.get_token());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(kErrCanceled)) << st.error().Text();
  // The exact text shows that no "READ_MESSAGE r: " was put before it.
  EXPECT_EQ(st.error().Text(), "context canceled");

  // A store alone is not enough: with no sources there is no read, and the call fails before it
  // looks at the document.
  ReadMessageStep none({}, store_);
  EXPECT_EQ(none.Execute({}, 7, Doc(kKafka), "r", p).error().Text(),
            "READ_MESSAGE: executor is not configured");
}

// What a source tells about its reads (a read cut at a limit) reaches the step's log, each text
// once however many polls tell it.
TEST_F(ReadMessageStepTest, NotesOfTheSourceAreLoggedOnce) {
  class Lines : public log::Sink {
   public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
  };
  auto lines = std::make_shared<Lines>();
  log::Logger logger(log::Level::kDebug, log::Logger::Format::kConsole, lines);
  int polls = 0;
  ReadSource src = [&](const CallContext&, const json::Value&,
                       const ReadQuery& q) -> Result<std::vector<Candidate>> {
    // Told on each of the three polls, so a step that logged every note would write it three
    // times.
    if (q.note) q.note("the read stopped at its limit");
    // The first two polls find nothing. The third gives a message without headers, which matches
    // because the node has no expression.
    if (++polls < 3) return std::vector<Candidate>{};
    return std::vector<Candidate>{{std::nullopt, "{}"}};
  };
  ReadMessageStep step({{"KAFKA", {kafka::Kind().read_selectors[0], src}}}, store_, 1ms, &logger);
  ASSERT_TRUE(step.Execute({}, 7, Doc(kKafka), "r", {}));
  EXPECT_EQ(polls, 3);
  const std::string& text = lines->text;
  const size_t first = text.find("the read stopped at its limit");
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from just after the first hit must find no second one.
  EXPECT_EQ(text.find("the read stopped at its limit", first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("READ_MESSAGE read is incomplete"), std::string::npos) << text;
  EXPECT_NE(text.find("KAFKA"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
