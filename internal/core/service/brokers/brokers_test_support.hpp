// Test support for the broker registry: a scriptable adapter, statistic builder, notifier and
// auditor, a captured log, and a fixture with a migrated database and a catalogue over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/repository/broker_repository.hpp"
#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/brokers/service.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::brokers::testing {

// A broker kind's adapter whose verification outcome is set per broker name.
class FakeAdapter : public BrokerAdapterService {
 public:
  explicit FakeAdapter(std::string type) : type_(std::move(type)) {}

  void FailVerification(const std::string& name, std::string error) {
    std::lock_guard lk(mu_);
    failures_[name] = std::move(error);
  }
  void PassVerification(const std::string& name) {
    std::lock_guard lk(mu_);
    failures_.erase(name);
  }
  void WarnOn(const std::string& name, model::Warnings w) {
    std::lock_guard lk(mu_);
    warnings_[name] = std::move(w);
  }

  // The next `n` verifications each wait until all `n` have begun: concurrent callers then pass
  // every check made before verification before any of them saves.
  void MeetInVerification(int n) {
    std::lock_guard lk(gate_mu_);
    gate_ = n;
  }

  void ClearCache(const std::vector<std::string>& names) override {
    std::lock_guard lk(mu_);
    cleared.push_back(names);
  }
  Result<std::vector<Queue>> GetAllQueues(std::stop_token, const model::Broker&) override {
    return std::vector<Queue>{};
  }
  model::BrokerType GetBrokerType() const override { return type_; }
  void OnBrokerDisable(const model::Broker& b) override {
    std::lock_guard lk(mu_);
    disabled.push_back(b.name);
  }
  void UpdateBrokers(std::stop_token, const std::vector<model::Broker>& brokers) override {
    std::lock_guard lk(mu_);
    std::vector<std::string> names;
    for (const auto& b : brokers) names.push_back(b.name);
    handed.push_back(names);
  }
  void VerifyBroker(std::stop_token, model::Broker& b, bool force) override {
    {
      std::unique_lock gl(gate_mu_);
      if (gate_ > 0) {
        --gate_;
        gate_cv_.notify_all();
        gate_cv_.wait(gl, [&] { return gate_ == 0; });
      }
    }
    std::lock_guard lk(mu_);
    verified.push_back({b.name, force, b.enabled});
    auto f = failures_.find(b.name);
    Status outcome = f == failures_.end() ? Status() : Status(Fail(f->second));
    auto w = warnings_.find(b.name);
    RecordVerification(b, outcome, w == warnings_.end() ? model::Warnings{} : w->second);
  }

  // The last hand-over's names, or none.
  std::vector<std::string> LastHanded() {
    std::lock_guard lk(mu_);
    return handed.empty() ? std::vector<std::string>{} : handed.back();
  }
  std::vector<std::string> Disabled() {
    std::lock_guard lk(mu_);
    return disabled;
  }

  struct Verification {
    std::string name;
    bool force;
    bool enabled;  // the record's flag when it was verified
  };
  std::vector<Verification> verified;
  std::vector<std::vector<std::string>> handed;
  std::vector<std::string> disabled;
  std::vector<std::vector<std::string>> cleared;

 private:
  std::string type_;
  std::mutex mu_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, model::Warnings> warnings_;
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  int gate_ = 0;
};

// A probe that answers from a script of statuses per broker ("" for a record without status);
// once a script runs out it repeats its last entry, "RUNNING" without one. A broker set to hang
// answers only when its probe is told to stop (after 10 s at the latest). Each probe may take a
// while (Delay), and the probes in flight at once are counted.
class FakeBuilder : public BrokerStatisticBuilder {
 public:
  explicit FakeBuilder(std::string type) : type_(std::move(type)) {}

  void Script(const std::string& name, std::vector<std::string> statuses) {
    std::lock_guard lk(mu_);
    scripts_[name] = std::deque<std::string>(statuses.begin(), statuses.end());
  }
  void Hang(const std::string& name) {
    std::lock_guard lk(mu_);
    hang_.insert(name);
  }
  void Delay(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    delay_ = d;
  }
  // The error text of an "ERROR" status ("connection refused" unless set).
  void ErrorText(std::string text) {
    std::lock_guard lk(mu_);
    error_text_ = std::move(text);
  }
  models::BrokerStatistic BuildStatistic(std::stop_token ctx, const model::Broker& b) override {
    std::unique_lock lk(mu_);
    ++probes;
    ++probes_of_[b.name];
    ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, in_flight_);
    int& of_broker = in_flight_of_[b.name];
    ++of_broker;
    max_in_flight_of_one_ = std::max(max_in_flight_of_one_, of_broker);
    if (hang_.count(b.name)) {
      cv_.wait_for(lk, ctx, std::chrono::seconds(10), [] { return false; });
      if (ctx.stop_requested()) ++stopped_;
    } else if (delay_.count() > 0) {
      auto d = delay_;
      lk.unlock();
      std::this_thread::sleep_for(d);
      lk.lock();
    }
    --in_flight_;
    --in_flight_of_[b.name];
    std::string status = "RUNNING";
    auto& script = scripts_[b.name];
    if (!script.empty()) {
      status = script.front();
      if (script.size() > 1) script.pop_front();
    }
    models::BrokerStatistic s;
    s.name = b.name;
    s.type = models::BrokerType(b.type);
    if (!status.empty()) s.status = models::BrokerStatus(status);
    if (status == "ERROR") s.error_message = error_text_;
    if (status == "RUNNING") s.running = true;
    return s;
  }
  model::BrokerType GetBrokerType() const override { return type_; }
  // Probes of any brokers, and of one broker, in flight at once at most; hanging probes that
  // were told to stop.
  int MaxInFlight() {
    std::lock_guard lk(mu_);
    return max_in_flight_;
  }
  int MaxInFlightOfOneBroker() {
    std::lock_guard lk(mu_);
    return max_in_flight_of_one_;
  }
  int Stopped() {
    std::lock_guard lk(mu_);
    return stopped_;
  }
  int ProbesOf(const std::string& name) {
    std::lock_guard lk(mu_);
    return probes_of_[name];
  }
  int probes = 0;

 private:
  std::string type_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, std::deque<std::string>> scripts_;
  std::set<std::string> hang_;
  std::chrono::milliseconds delay_{0};
  std::string error_text_ = "connection refused";
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  std::map<std::string, int> in_flight_of_;
  int max_in_flight_of_one_ = 0;
  int stopped_ = 0;
  std::map<std::string, int> probes_of_;
};

class FakeNotifier : public BrokerStatusNotifier {
 public:
  struct Sent {
    std::string name;
    std::string type;
    std::optional<std::string> previous;
    std::string status;
    bool auto_disabled;
    std::string message;
  };
  void SendBrokerStatusNotification(const std::string& name, const models::BrokerType& type,
                                    const std::optional<models::BrokerStatus>& previous,
                                    const models::BrokerStatus& status, bool auto_disabled,
                                    const std::string& message) override {
    std::lock_guard lk(mu_);
    std::optional<std::string> prev;
    if (previous) prev = previous->str();
    sent.push_back({name, type.str(), prev, status.str(), auto_disabled, message});
  }
  std::vector<Sent> All() {
    std::lock_guard lk(mu_);
    return sent;
  }

 private:
  std::mutex mu_;
  std::vector<Sent> sent;
};

class CaptureSink : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    lines_.emplace_back(line);
  }
  bool Has(std::string_view text) {
    std::lock_guard lk(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class BrokersTest : public repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // The C library reads the time zone on the first local time, by a lock ThreadSanitizer does
    // not see: read it here, before tests start threads.
    (void)Time::Now();
    sink_ = std::make_shared<CaptureSink>();
    logger_ =
        std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kConsole, sink_);
    repo_ = std::make_shared<repository::BrokerRepository>(db_);
    registry_ = std::make_shared<AdapterRegistry>();
    kafka_ = std::make_shared<FakeAdapter>("KAFKA");
    nats_ = std::make_shared<FakeAdapter>("NATS");
    registry_->Register(kafka_);
    registry_->Register(nats_);
    service_ = std::make_unique<Service>(repo_, registry_, logger_.get());
  }

  // A stored broker, written directly.
  model::Broker Store(std::string name, std::string type, bool enabled, bool verified,
                      model::StringMap props = {{"url", "nats://h:4222"}}) {
    model::Broker b;
    b.name = std::move(name);
    b.type = std::move(type);
    b.enabled = enabled;
    b.verified = verified;
    b.properties = model::EncryptedProperties(std::move(props));
    EXPECT_TRUE(repo_->Create(b));
    return b;
  }
  model::Broker Load(int64_t id) { return *repo_->FindByID(id); }

  std::shared_ptr<CaptureSink> sink_;
  std::unique_ptr<log::Logger> logger_;
  std::shared_ptr<repository::BrokerRepository> repo_;
  std::shared_ptr<AdapterRegistry> registry_;
  std::shared_ptr<FakeAdapter> kafka_;
  std::shared_ptr<FakeAdapter> nats_;
  std::unique_ptr<Service> service_;
};

}  // namespace vorn::core::brokers::testing
