// Personal key watchers: a user's watcher on an etcd key (or every key under a prefix), stored in
// the watched cluster under "vorn/watchers/<login>/<name>" as a JSON record, and one etcd watch per
// distinct broker, key and prefix flag (shared by every watcher on it) that turns each event into
// a notification for the watchers' owners. The revision reached is written back into the records
// (only when it changed), so a restarted watch resumes where the last one stopped; a watch whose
// stream ends is opened again from that revision after a back-off. Events on the watcher records
// themselves never rewrite records, so a watch that covers them cannot feed itself.
//
// The watches run on the client service's one pump task; the service owns no thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/etcd/client/stream_pump.hpp"
#include "internal/core/brokers/etcd/model.hpp"
#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/etcd.gen.hpp"

namespace vorn::etcd {

class BrokerService;
class ClientService;
class KeyService;

// What the adapter starts and stops per broker.
class WatcherService {
 public:
  virtual ~WatcherService() = default;
  // Starts the broker's stored watchers (those running for it end first).
  virtual void InitWatchers(const EtcdBroker& broker) = 0;
  // Ends the broker's running watches; the stored records stay.
  virtual void ClearWatchersForBrokerName(std::string_view name) = 0;
};

// A stored watcher record's value.
struct EtcdWatcher {
  std::string key_name;
  bool prefix = false;
  std::optional<int64_t> last_revision;
  std::string user_login;
  std::map<std::string, std::vector<std::string>> event_reactions;  // "PUT"/"DELETE" -> reactions
};
// The record's JSON text, and the record read back (an unreadable one, or one without a key, as an
// empty watcher).
std::string WatcherRecordJson(const EtcdWatcher& w);
EtcdWatcher ReadWatcherRecord(std::string_view json);

struct WatcherListParams {
  std::optional<int64_t> page;
  std::optional<int64_t> limit;
  std::optional<std::string> search;
};

class PersonalWatcherService final : public WatcherService {
 public:
  PersonalWatcherService(ClientService* clients, BrokerService* brokers, const KeyService* keys,
                         core::utils::NotificationSender* notifications, log::Logger* logger);
  ~PersonalWatcherService() override;

  // Start-up sets it once every context initializer has run.
  void SetUserService(std::shared_ptr<core::notification::UserService> users);

  Result<models::EtcdPersonalWatcher> CreateWatcher(std::string_view broker_name,
                                                    const models::EtcdPersonalWatcher& watcher);
  Result<models::EtcdPersonalWatcher> GetPersonalWatcher(std::string_view broker_name,
                                                         std::string_view name);
  // Sorted by name before paging.
  Result<std::pair<std::vector<models::EtcdPersonalWatcher>, int64_t>> GetPersonalWatchers(
      std::string_view broker_name, const WatcherListParams& params);
  Result<models::EtcdPersonalWatcher> UpdateWatcher(std::string_view broker_name,
                                                    const models::EtcdPersonalWatcher& watcher);
  Status DeleteWatcher(std::string_view broker_name, std::string_view name);
  Status DeleteWatchers(std::string_view broker_name,
                        const std::optional<std::vector<std::string>>& names);

  void InitWatchers(const EtcdBroker& broker) override;
  void ClearWatchersForBrokerName(std::string_view name) override;

  // The running watches (for tests).
  size_t Registrations() const;

  // A watcher notifies its user of at most `per_window` key events in each `window` (20 in 10 s);
  // the others are folded, and when the window ends one more notification says how many were.
  void SetNotificationBound(size_t per_window, std::chrono::milliseconds window);

 private:
  struct KeyInfo {
    std::string broker_name;
    std::string key_name;
    bool prefix = false;
    auto operator<=>(const KeyInfo&) const = default;
  };
  struct UserWatcher {
    std::string name;
    core::model::UserEntity user;
    EtcdWatcher watcher;
    // The notifications of the current window: when it began, how many went out, how many were
    // folded (and the kind of the last one), whether the window's end is awaited to tell them.
    std::chrono::steady_clock::time_point window_start{};
    size_t notified = 0;
    size_t folded = 0;
    std::string folded_sub_type{};
    bool fold_told_at_end = false;
  };
  struct Ongoing {
    std::shared_ptr<client::StreamPump::Watch> watch;
    std::vector<UserWatcher> users;
    uint64_t serial = 0;  // tells a registration from a later one of the same key
  };

  Result<core::model::UserEntity> CurrentUser() const;
  Result<std::map<std::string, EtcdWatcher>> UserRecords(std::string_view broker_name,
                                                         const std::string& prefix) const;
  // Under mu_ (writer).
  void StartLocked(const EtcdBroker& broker, const KeyInfo& info, std::vector<UserWatcher> users);
  void CancelLocked(std::string_view broker_name);  // the broker's watches cancelled and dropped
  void Register(std::string_view broker_name, const std::string& name,
                const core::model::UserEntity& user, const EtcdWatcher& watcher);
  void Unregister(std::string_view broker_name, const std::string& name,
                  const core::model::UserEntity& user);
  void OnResponse(const KeyInfo& info, uint64_t serial, const json::Value& result);
  // At the end of a window with folded events: one notification of the user watcher `name` of
  // `user_id` says how many were folded.
  void TellFolded(const KeyInfo& info, uint64_t serial, int64_t user_id, const std::string& name);

  size_t notifications_per_window_ = 20;
  std::chrono::milliseconds notification_window_{10000};
  ClientService* clients_;
  BrokerService* brokers_;
  const KeyService* keys_;
  core::utils::NotificationSender* notifications_;
  log::Logger* logger_;
  std::shared_ptr<core::notification::UserService> users_;
  // The pump's calls into the service hold `alive` shared; the destructor waits for them.
  struct Life {
    std::shared_mutex mu;
    bool alive = true;
  };
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  mutable std::shared_mutex mu_;
  std::map<KeyInfo, Ongoing> ongoing_;
  uint64_t serial_ = 0;
};

}  // namespace vorn::etcd
