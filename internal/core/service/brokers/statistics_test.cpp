/*
 * Checks how probe results turn into cached records, notifications and, after repeated failures, a
 * disabled broker. A typical test stores brokers, scripts the fake builder's answers by broker
 * name, runs passes through ResetStatistics or RefreshStatistics, and then reads the outcome from
 * the cache, the fake notifier, the stored broker and the captured log. The script has to be in
 * place before the pass that uses it, and the tests rely on a one-entry script giving the same
 * status again on later probes. Later tests drive the same service from several threads, with
 * ended contexts and through StatisticScheduler.
 */
#include "internal/core/service/brokers/statistics.hpp"

#include <latch>
#include <map>
#include <thread>

#include "internal/core/service/brokers/brokers_test_support.hpp"

namespace vorn::core::brokers {
namespace {

using namespace std::chrono_literals;
using testing::BrokersTest;
using testing::FakeBuilder;
using testing::FakeNotifier;

class StatisticsTest : public BrokersTest {
 protected:
  void SetUp() override {
    BrokersTest::SetUp();
    builder_ = std::make_shared<FakeBuilder>("NATS");
    stats_ = std::make_unique<StatisticService>(service_.get(), registry_, &notifier_, nullptr,
                                                logger_.get());
    stats_->RegisterBuilder(builder_);
  }

  std::shared_ptr<FakeBuilder> builder_;
  FakeNotifier notifier_;
  // Declared after notifier_, so it is destroyed first: the service holds a raw pointer to the
  // notifier.
  std::unique_ptr<StatisticService> stats_;
};

// The run of failures is counted in the cached record's retries, which reads 1 and then 2; the
// third failure disables the broker and drops the record instead of storing a 3.
TEST_F(StatisticsTest, ThirdConsecutiveErrorDisablesTheBrokerAndNotifies) {
  model::Broker b = Store("n", "NATS", true, true);
  builder_->Script("n", {"ERROR"});

  stats_->ResetStatistics({});
  stats_->ResetStatistics({});
  auto second = stats_->Cache().Get("n");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->retries, 2);
  stats_->ResetStatistics({});

  // Notifications follow changes of status. The first pass goes from no record to ERROR, the
  // second stays at ERROR and sends nothing, and the third is sent although the status is
  // unchanged, because it disables the broker.
  auto sent = notifier_.All();
  ASSERT_EQ(sent.size(), 2u);  // the first and the third, not the second
  EXPECT_EQ(sent[0].status, "ERROR");
  EXPECT_FALSE(sent[0].previous);
  EXPECT_FALSE(sent[0].auto_disabled);
  EXPECT_EQ(sent[0].message, "connection refused");
  EXPECT_EQ(sent[1].previous, "ERROR");
  EXPECT_TRUE(sent[1].auto_disabled);
  EXPECT_EQ(sent[1].message, "broker disabled after reaching backoff retries limit");
  EXPECT_EQ(sent[1].type, "NATS");

  // Disabling has to reach the stored broker, the cache, the NATS side and the log; a change that
  // misses one of them fails here.
  EXPECT_FALSE(Load(b.id).enabled);
  EXPECT_FALSE(stats_->Cache().Get("n"));
  EXPECT_EQ(nats_->Disabled(), std::vector<std::string>{"n"});
  EXPECT_TRUE(sink_->Has("broker disabled after reaching backoff retries limit"));

  // Inactive now: the next pass neither probes nor notifies.
  int probes = builder_->probes;
  stats_->ResetStatistics({});
  EXPECT_EQ(builder_->probes, probes);
  EXPECT_EQ(notifier_.All().size(), 2u);
}

// Management calls refresh the records but never count failures: a broker that is briefly
// unreachable while the user clicks around stays enabled; the scheduled passes count, one
// failure each.
TEST_F(StatisticsTest, OnlyScheduledPassesCountTowardsDisabling) {
  model::Broker b = Store("n", "NATS", true, true);
  builder_->Script("n", {"ERROR"});
  // Five failures in a row, more than the three that would disable the broker if these calls
  // counted.
  for (int i = 0; i < 5; ++i) stats_->RefreshStatistics({});
  auto refreshed = stats_->Cache().Get("n");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status->str(), "ERROR");
  EXPECT_EQ(refreshed->error_message, "connection refused");
  // The count is absent, not zero, as long as no scheduled pass has failed.
  EXPECT_FALSE(refreshed->retries);
  EXPECT_TRUE(Load(b.id).enabled);
  ASSERT_EQ(notifier_.All().size(), 1u);  // the change of status only
  EXPECT_FALSE(notifier_.All()[0].auto_disabled);

  std::vector<std::optional<int64_t>> retries;
  // A refresh between scheduled passes neither raises nor clears the count, so the values read
  // after each pair of calls are 1 and 2, and the next scheduled failure is the third.
  for (int i = 0; i < 2; ++i) {
    stats_->ResetStatistics({});
    stats_->RefreshStatistics({});
    retries.push_back(stats_->Cache().Get("n")->retries);
  }
  EXPECT_EQ(retries, (std::vector<std::optional<int64_t>>{1, 2}));
  EXPECT_TRUE(Load(b.id).enabled);
  stats_->ResetStatistics({});
  EXPECT_FALSE(Load(b.id).enabled);
  ASSERT_EQ(notifier_.All().size(), 2u);
  EXPECT_TRUE(notifier_.All()[1].auto_disabled);
}

// A probe's error that quotes the broker's address reaches the statistics, the notifications and
// the log with the address's password masked as the record masks it.
TEST_F(StatisticsTest, AProbeErrorShowsTheAddressMaskedEverywhere) {
  Store("n", "NATS", true, true, {{"url", "nats://alice:S3cretPass@h:4222"}});
  builder_->Script("n", {"ERROR"});
  builder_->ErrorText("dial nats://alice:S3cretPass@h:4222: connection refused");
  const std::string shown = "dial nats://alice:********@h:4222: connection refused";

  stats_->ResetStatistics({});
  // The record is read after the first pass, because the third failure removes it from the cache.
  auto cached = stats_->Cache().Get("n");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->error_message, shown);
  stats_->ResetStatistics({});
  stats_->ResetStatistics({});  // the third failure disables the broker and logs its last error
  auto sent = notifier_.All();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].message, shown);
  EXPECT_TRUE(sink_->Has("********@h:4222"));
  EXPECT_FALSE(sink_->Has("S3cretPass"));
}

TEST_F(StatisticsTest, OneGoodProbeEndsARunOfFailures) {
  Store("n", "NATS", true, true);
  // Five passes use the first five entries. RUNNING clears the count, so the next ERROR starts
  // again at 1; without that, the fourth pass would be a third failure and disable the broker.
  builder_->Script("n", {"ERROR", "RUNNING", "ERROR", "ERROR", "error", "ERROR"});
  std::vector<std::optional<int64_t>> retries;
  for (int i = 0; i < 5; ++i) {
    stats_->ResetStatistics({});
    retries.push_back(stats_->Cache().Get("n")->retries);
  }
  // A status in lower case is no failure and carries no count.
  EXPECT_EQ(retries, (std::vector<std::optional<int64_t>>{1, std::nullopt, 1, 2, std::nullopt}));
  auto sent = notifier_.All();
  std::vector<std::string> statuses;
  for (const auto& s : sent) statuses.push_back(s.status);
  // The fourth pass goes from ERROR to ERROR, so five passes give four notifications.
  EXPECT_EQ(statuses, (std::vector<std::string>{"ERROR", "RUNNING", "ERROR", "error"}));
}

TEST_F(StatisticsTest, CacheFollowsTheActiveBrokers) {
  model::Broker a = Store("a", "NATS", true, true);
  Store("k", "KAFKA", true, true);  // no builder for the kind: never probed
  Store("silent", "NATS", true, true);
  builder_->Script("silent", {""});
  stats_->ResetStatistics({});
  // The two records belong to "a" and "silent"; "k" leaves only a log line.
  EXPECT_EQ(stats_->GetStatistics().size(), 2u);
  EXPECT_TRUE(stats_->Cache().Get("silent"));
  EXPECT_TRUE(sink_->Has("no statistic builder for broker type"));
  // A record without status is stored without notification.
  for (const auto& s : notifier_.All()) EXPECT_NE(s.name, "silent");

  // The record of a broker disabled by hand is gone after the next pass, which keeps the cache to
  // the brokers that are active.
  ASSERT_TRUE(service_->DisableBroker({}, a.id));
  stats_->ResetStatistics({});
  EXPECT_FALSE(stats_->Cache().Get("a"));
  EXPECT_EQ(stats_->GetStatistics().size(), 1u);
}

TEST_F(StatisticsTest, PassesCalledAtOnceRunOneAtATime) {
  model::Broker failing = Store("b", "NATS", true, true);
  Store("a", "NATS", true, true);
  builder_->Script("b", {"ERROR"});
  // Slow probes keep a pass running long enough for the other callers to arrive during it.
  builder_->Delay(50ms);
  // The latch opens when all five threads have reached it, so their calls start together.
  std::latch start(5);
  std::vector<std::thread> callers;
  for (int i = 0; i < 5; ++i) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      stats_->ResetStatistics({});
    });
  }
  for (auto& t : callers) t.join();

  EXPECT_EQ(builder_->MaxInFlightOfOneBroker(), 1);
  // Callers that come while a pass runs share the one after it.
  const int passes = builder_->ProbesOf("a");
  EXPECT_GE(passes, 1);
  EXPECT_LT(passes, 5);
  // Each status change is notified once, and "b" fails once per pass, counted one by one: its
  // third failure disables it.
  auto sent = notifier_.All();
  // Grouped by broker, so the expectations do not depend on how notifications of "a" and "b"
  // interleave. An entry reads previous>status, with "-" for no previous status and "!" for an
  // automatic disabling: "->ERROR" is a first failure, "ERROR>ERROR!" the one that disables.
  std::map<std::string, std::vector<std::string>> by_broker;
  for (const auto& n : sent) {
    by_broker[n.name].push_back((n.previous ? *n.previous : "-") + ">" + n.status +
                                (n.auto_disabled ? "!" : ""));
  }
  EXPECT_EQ(by_broker["a"], (std::vector<std::string>{"->RUNNING"}));
  // How many passes the five calls merge into depends on timing, from one to four, so the expected
  // state of "b" is chosen by the number that ran.
  if (passes <= kStatisticMaxRetries) {
    EXPECT_EQ(by_broker["b"], (std::vector<std::string>{"->ERROR"}));
    ASSERT_TRUE(stats_->Cache().Get("b"));
    EXPECT_EQ(stats_->Cache().Get("b")->retries, passes);
  } else {
    EXPECT_EQ(by_broker["b"], (std::vector<std::string>{"->ERROR", "ERROR>ERROR!"}));
    EXPECT_FALSE(Load(failing.id).enabled);
    // The failure after the limit is the one that disables "b"; if a fourth pass runs, it probes
    // "a" but no longer "b".
    EXPECT_EQ(builder_->ProbesOf("b"), kStatisticMaxRetries + 1);
  }
}

TEST_F(StatisticsTest, ProbesRunInParallelWithinTheLimit) {
  Store("alive", "NATS", true, true);
  Store("dead1", "NATS", true, true);
  Store("dead2", "NATS", true, true);
  builder_->Hang("dead1");
  builder_->Hang("dead2");
  // Set before the pass, since both hanging probes end only by this limit or by a request to stop.
  stats_->SetProbeLimit(1s);
  stats_->ResetStatistics({});

  EXPECT_GE(builder_->MaxInFlight(), 2);  // both hanging probes at once
  EXPECT_EQ(stats_->Cache().Get("alive")->status->str(), "RUNNING");
  for (const char* name : {"dead1", "dead2"}) {
    auto dead = stats_->Cache().Get(name);
    ASSERT_TRUE(dead) << name;
    EXPECT_EQ(dead->status->str(), "ERROR");
    // A probe that runs out of time counts as a failure like an ERROR answer, so it can lead to
    // disabling too.
    EXPECT_EQ(dead->retries, 1);
    EXPECT_EQ(dead->error_message, "broker did not answer the statistics probe within 1s");
  }
  EXPECT_EQ(ProbeTimeoutText(250ms), "broker did not answer the statistics probe within 250ms");
  stats_.reset();  // joins the probes, which were told to stop
  EXPECT_EQ(builder_->Stopped(), 2);
}

TEST_F(StatisticsTest, APassGivenUpCountsNothingForWhatItDidNotApply) {
  Store("dead", "NATS", true, true);
  builder_->Hang("dead");
  std::stop_source ctx;
  std::thread caller([&] { stats_->ResetStatistics(ctx.get_token()); });
  while (builder_->MaxInFlight() == 0) std::this_thread::sleep_for(1ms);
  // The stop is requested only once a probe is in flight, so it interrupts a pass that is already
  // waiting. The unanswered probe must leave no ERROR record, or cancelled passes would count
  // towards disabling a healthy broker.
  ctx.request_stop();
  caller.join();
  EXPECT_FALSE(stats_->Cache().Get("dead"));
  EXPECT_TRUE(notifier_.All().empty());
}

TEST_F(StatisticsTest, APassOnAnEndedContextEndsAtOnce) {
  // Its probes' wait starts on a context that has ended already.
  Store("dead", "NATS", true, true);
  builder_->Hang("dead");
  std::stop_source ctx;
  ctx.request_stop();
  // Runs on the test's own thread with a probe that hangs, so the call has to notice the ended
  // context by itself; nobody requests a stop later.
  stats_->ResetStatistics(ctx.get_token());
  EXPECT_FALSE(stats_->Cache().Get("dead"));
  EXPECT_TRUE(notifier_.All().empty());
}

TEST(StatisticIntervalTest, ConfiguredValues) {
  auto sink = std::make_shared<testing::CaptureSink>();
  log::Logger lg(log::Level::kDebug, log::Logger::Format::kConsole, sink);
  struct Case {
    std::chrono::nanoseconds configured, effective;
  };
  // Zero and negative values both give the 10s default, though only the negative one is logged as
  // such; a positive value under one second is raised to 1s, and 1s itself is kept.
  for (const Case& c :
       {Case{0s, 10s}, Case{30s, 30s}, Case{1s, 1s}, Case{500ms, 1s}, Case{-5s, 10s}}) {
    EXPECT_EQ(StatisticInterval(c.configured, &lg), c.effective) << c.configured.count();
  }
  EXPECT_TRUE(sink->Has("statistic.interval is below the least interval, raised"));
  EXPECT_TRUE(sink->Has("statistic.interval is negative, using the default"));
}

TEST_F(StatisticsTest, SchedulerDisablesAFailingBrokerOnItsTicks) {
  model::Broker b = Store("n", "NATS", true, true);
  builder_->Script("n", {"ERROR"});
  std::stop_source ctx;
  StatisticScheduler scheduler(*stats_, 5ms, logger_.get());
  scheduler.Launch(ctx.get_token());
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls the stored broker, as the number of ticks needed varies. The deadline only bounds a
  // failing run: the loop then ends with the broker still enabled and the check below fails.
  while (Load(b.id).enabled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  // Stopped before the notifications are read, so no tick can add to them in between.
  scheduler.Stop();
  EXPECT_FALSE(Load(b.id).enabled);
  auto sent = notifier_.All();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].auto_disabled);
  EXPECT_TRUE(sink_->Has("statistic scheduler started"));
  EXPECT_TRUE(sink_->Has("statistic scheduler stopped"));
}

TEST_F(StatisticsTest, SchedulerEndsWithItsContextAndPassesNothingAtStart) {
  Store("n", "NATS", true, true);
  std::stop_source ctx;
  // With an interval of an hour no tick falls within the test, so any probe counted below would
  // come from a pass made at launch.
  StatisticScheduler scheduler(*stats_, 1h, logger_.get());
  scheduler.Launch(ctx.get_token());
  ctx.request_stop();
  scheduler.Stop();  // joins
  EXPECT_EQ(builder_->probes, 0);
  EXPECT_TRUE(sink_->Has("statistic scheduler stopped"));
}

}  // namespace
}  // namespace vorn::core::brokers
