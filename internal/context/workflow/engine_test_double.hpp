// Test support: an engine that runs nothing but keeps the bookkeeping of one: each scenario has
// at most one executing run, later starts wait behind it and begin (calling their RunBegins) when
// the test finishes the run before them.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "internal/context/workflow/engine.hpp"
#include "pkg/context/api/records.hpp"

namespace vorn::context::workflow {

class EngineTestDouble : public Engine {
 public:
  Status Deploy(const CallContext&, const contextapi::DeployScenarioRequest& req) override {
    std::lock_guard lk(mu_);
    deployed.push_back(req);
    return deploy_result;
  }
  Status OnScenarioStarted(const CallContext&, int64_t id, bool scheduled, const std::string& token,
                           RunBegins begins) override {
    std::unique_lock lk(mu_);
    starts.push_back({id, scheduled, token});
    if (!start_result) return start_result;
    Runs& r = runs_[id];
    if (r.executing) {
      r.waiting.push_back(std::move(begins));
      return {};
    }
    r.executing = true;
    lk.unlock();
    begins();
    return {};
  }
  Status OnScenarioStopped(const CallContext&, int64_t id) override {
    std::lock_guard lk(mu_);
    stops.push_back(id);
    return stop_result;
  }
  Result<bool> HasUnfinishedRun(const CallContext&, int64_t id) override {
    std::lock_guard lk(mu_);
    auto it = runs_.find(id);
    return it != runs_.end() && (it->second.executing || !it->second.waiting.empty());
  }

  // Ends the executing run of the scenario; the next waiting one begins.
  void FinishRun(int64_t id) {
    std::unique_lock lk(mu_);
    Runs& r = runs_[id];
    r.executing = false;
    if (r.waiting.empty()) return;
    RunBegins next = std::move(r.waiting.front());
    r.waiting.pop_front();
    r.executing = true;
    lk.unlock();
    next();
  }

  struct Start {
    int64_t id;
    bool scheduled;
    std::string token;
  };
  Status deploy_result, start_result, stop_result;
  std::vector<contextapi::DeployScenarioRequest> deployed;
  std::vector<Start> starts;
  std::vector<int64_t> stops;

 private:
  struct Runs {
    bool executing = false;
    std::deque<RunBegins> waiting;
  };
  std::mutex mu_;
  std::map<int64_t, Runs> runs_;
};

}  // namespace vorn::context::workflow
