// The durable orchestrator on SQLite, on which the scenario engine runs its launches: instances
// with caller-chosen ids, each running one named activity with at most one attempt, their states
// and an event record kept in tables of their own in the workflow database.
//
// The database itself refuses a second unfinished instance with the same id (a unique index over
// the unfinished ones); once an instance has finished, its id can be used again. Cancelling a
// pending instance ends it before it runs; cancelling a running one ends the instance at once and
// fires the stop token its activity runs with. At start-up, instances that an earlier process left
// unfinished (it ended in the middle) are marked abandoned and handed to a hook, never run again:
// an activity may have had effects outside (messages sent) that a second run would repeat.
//
// Activities run on threads the orchestrator owns, at most `max_running` at a time; Stop fires
// every running activity's stop token and joins the threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::workflow::durable {

inline const Error kErrInstanceExists =
    Error::Sentinel("workflow instance with this id is already unfinished");
inline const Error kErrInstanceNotFound = Error::Sentinel("workflow instance not found");
inline const Error kErrInstanceFinished = Error::Sentinel("workflow instance already finished");
inline const Error kErrUnknownActivity = Error::Sentinel("workflow activity not registered");
inline const Error kErrNotStarted = Error::Sentinel("workflow worker is not running");
// An activity stopped through its token ends with kErrCanceled (error.hpp), which is also the
// error of a cancelled instance.

// States of an instance.
inline constexpr std::string_view kPending = "PENDING";
inline constexpr std::string_view kRunning = "RUNNING";
inline constexpr std::string_view kCompleted = "COMPLETED";
inline constexpr std::string_view kFailed = "FAILED";
inline constexpr std::string_view kCanceled = "CANCELED";
inline constexpr std::string_view kAbandoned = "ABANDONED";

// An activity: the instance's input text in, a number out, or an error. It observes `stop`.
using Activity = std::function<Result<int64_t>(std::stop_token stop, const std::string& input)>;

// One instance as created: its id and the row that holds this execution of it (an id used again
// gets a new row).
struct InstanceHandle {
  std::string instance_id;
  int64_t execution = 0;
};

struct InstanceInfo {
  InstanceHandle handle;
  std::string activity;
  std::string input;
  std::string state;
  int64_t attempts = 0;
  std::optional<int64_t> result;
  std::optional<std::string> error;
};

struct Event {
  int64_t seq = 0;
  int64_t execution = 0;
  std::string kind;  // Created, Started, Completed, Failed, CancelRequested, Canceled, Abandoned
  std::string detail;
  std::string at;
};

struct Options {
  // Activities running at the same time, at most.
  int max_running = 64;
  // How often the worker looks for pending instances besides being woken by a creation.
  std::chrono::milliseconds poll_interval{500};
};

class Orchestrator {
 public:
  // Works in the given workflow database (its own handle on the file); creates its tables.
  static Result<std::unique_ptr<Orchestrator>> Open(std::shared_ptr<sql::Database> db,
                                                    Options opts = {});
  ~Orchestrator();
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

  // Before Start only.
  Status RegisterActivity(std::string name, Activity fn);

  // Marks the instances left unfinished by an earlier process abandoned, calls `on_abandoned`
  // with them (before any activity runs), then starts the worker.
  Status Start(const std::function<void(const std::vector<InstanceInfo>&)>& on_abandoned = {});
  // Stops the worker: pending instances stay pending (the next start abandons them), running
  // activities get their stop token fired and are joined; their instances end "CANCELED".
  void Stop();

  // Creates a pending instance for the registered activity. Fails with kErrInstanceExists while
  // an unfinished instance has that id.
  Result<InstanceHandle> Create(std::string_view instance_id, std::string_view activity,
                                std::string_view input);
  // Ends a pending or running instance as "CANCELED" (a running activity's stop token fires).
  // kErrInstanceFinished when it had already finished, kErrInstanceNotFound for no such row.
  Status Cancel(const InstanceHandle& h);

  Result<InstanceInfo> Get(const InstanceHandle& h);
  // The unfinished instance with that id, if any.
  Result<std::optional<InstanceInfo>> FindUnfinished(std::string_view instance_id);
  Result<std::vector<Event>> Events(const InstanceHandle& h);
  // Waits until the execution's activity has returned (or it ended without running) or the
  // limit passes; true when it has.
  bool WaitSettled(const InstanceHandle& h, std::chrono::milliseconds limit);

 private:
  struct Impl;
  explicit Orchestrator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::workflow::durable
