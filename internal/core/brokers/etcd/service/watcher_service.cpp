#include "internal/core/brokers/etcd/service/watcher_service.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "internal/core/brokers/cache_entries.hpp"
#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"
#include "internal/core/brokers/etcd/service/key_service.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_record.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::etcd {
namespace {

// The notification of each key event.
const std::map<std::string, std::string, std::less<>> kNotificationsForEvents = {
    {"PUT", "ETCD_KEY_UPDATED"},
    {"DELETE", "ETCD_KEY_DELETED"},
};

// The member of that name in any letter case (the last one wins).
const json::Value* Member(const json::Value& obj, std::string_view name) {
  const json::Value* found = nullptr;
  const std::string want = text::ToLower(name);
  for (const auto& m : obj.object()) {
    if (text::ToLower(m.key) == want) found = &m.value;
  }
  return found;
}

std::string RecordPrefix(std::string_view login) {
  return std::string(kWatcherRecordsPrefix) + std::string(login) + "/";
}

std::string NameOf(std::string_view key) {
  const size_t slash = key.rfind('/');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

models::EtcdPersonalWatcher ToApi(const std::string& name, const EtcdWatcher& w) {
  models::EtcdPersonalWatcher out;
  out.name = name;
  out.key = w.key_name;
  out.prefix = w.prefix;
  out.actions.emplace();
  for (const auto& [event, reactions] : w.event_reactions) {
    for (const auto& r : reactions) {
      models::EtcdPersonalWatcherConfig c;
      c.action = models::EtcdKeyEvent(event);
      c.event = models::UserEventReactionType(r);
      out.actions->push_back(std::move(c));
    }
  }
  return out;
}

EtcdWatcher FromApi(const models::EtcdPersonalWatcher& in, const std::string& login) {
  EtcdWatcher w;
  w.key_name = in.key;
  w.prefix = in.prefix.value_or(false);
  w.user_login = login;
  if (in.actions) {
    for (const auto& a : *in.actions) {
      if (!a.action || !a.event) continue;  // an entry without both says nothing
      w.event_reactions[a.action->str()].push_back(a.event->str());
    }
  }
  return w;
}

models::EtcdKey RecordOf(const std::string& login, const std::string& name, const EtcdWatcher& w) {
  models::EtcdKey k;
  k.key = RecordPrefix(login) + name;
  k.value = WatcherRecordJson(w);
  return k;
}

int64_t Int64In(const json::Value* v) { return client::Int64Of(v); }

}  // namespace

std::string WatcherRecordJson(const EtcdWatcher& w) {
  json::Writer out;
  (void)json::WriteRecord(out, w, [](json::FieldWriter& f, const EtcdWatcher& r) {
    f("KeyName", "string", r.key_name);
    f("Prefix", "bool", r.prefix);
    f("LastRevision", "*int64", r.last_revision);
    f("UserLogin", "string", r.user_login);
    f("EventReactions", "map[string][]string", r.event_reactions);
  });
  return out.Take();
}

EtcdWatcher ReadWatcherRecord(std::string_view text) {
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return {};
  EtcdWatcher w;
  if (const auto* k = Member(*v, "KeyName"); k != nullptr && k->is_string()) w.key_name = k->text();
  if (w.key_name.empty()) return {};
  if (const auto* p = Member(*v, "Prefix"); p != nullptr && p->is_bool())
    w.prefix = p->bool_value();
  if (const auto* r = Member(*v, "LastRevision"); r != nullptr && r->is_number()) {
    w.last_revision = Int64In(r);
  }
  if (const auto* u = Member(*v, "UserLogin"); u != nullptr && u->is_string()) {
    w.user_login = u->text();
  }
  if (const auto* e = Member(*v, "EventReactions"); e != nullptr && e->is_object()) {
    for (const auto& m : e->object()) {
      if (!m.value.is_array()) continue;
      auto& list = w.event_reactions[m.key];
      for (const auto& r : m.value.array()) {
        if (r.is_string()) list.push_back(r.text());
      }
    }
  }
  return w;
}

PersonalWatcherService::PersonalWatcherService(ClientService* clients, BrokerService* brokers,
                                               const KeyService* keys,
                                               core::utils::NotificationSender* notifications,
                                               log::Logger* logger)
    : clients_(clients),
      brokers_(brokers),
      keys_(keys),
      notifications_(notifications),
      logger_(logger) {}

PersonalWatcherService::~PersonalWatcherService() {
  {
    std::unique_lock gone(life_->mu);
    life_->alive = false;
  }
  std::unique_lock lk(mu_);
  for (auto& [info, o] : ongoing_) o.watch->Cancel();
  ongoing_.clear();
}

void PersonalWatcherService::SetUserService(
    std::shared_ptr<core::notification::UserService> users) {
  std::unique_lock lk(mu_);
  users_ = std::move(users);
}

Result<core::model::UserEntity> PersonalWatcherService::CurrentUser() const {
  std::shared_ptr<core::notification::UserService> users;
  {
    std::shared_lock lk(mu_);
    users = users_;
  }
  if (!users) return Fail("user not found");
  return users->GetUser();
}

Result<std::map<std::string, EtcdWatcher>> PersonalWatcherService::UserRecords(
    std::string_view broker_name, const std::string& prefix) const {
  VORN_ASSIGN_OR_RETURN(auto kvs, keys_->GetKeyValuesByPrefix(broker_name, prefix));
  std::map<std::string, EtcdWatcher> out;
  for (const auto& kv : kvs) out[NameOf(kv.key)] = ReadWatcherRecord(kv.value);
  return out;
}

Result<models::EtcdPersonalWatcher> PersonalWatcherService::CreateWatcher(
    std::string_view broker_name, const models::EtcdPersonalWatcher& watcher) {
  if (!watcher.actions || watcher.actions->empty()) {
    return Fail("No actions for personalWatcher provided.");
  }
  if (watcher.name.empty() || watcher.name.find('/') != std::string::npos) {
    return Fail("a watcher name must not be empty or hold a slash");
  }
  if (!watcher.prefix.value_or(false)) {
    VORN_TRY(keys_->GetKeyValue(broker_name, watcher.key));
  } else if (watcher.key.empty()) {
    return Fail("a key prefix must not be empty");
  }
  VORN_ASSIGN_OR_RETURN(auto user, CurrentUser());
  auto existing = UserRecords(broker_name, RecordPrefix(user.login));
  if (existing && existing->count(watcher.name) != 0) {
    return Failf("etcd key watcher {} already exist", watcher.name);
  }
  const EtcdWatcher w = FromApi(watcher, user.login);
  VORN_TRY(keys_->CreateKeyValue(broker_name, RecordOf(user.login, watcher.name, w)));
  Register(broker_name, watcher.name, user, w);
  return ToApi(watcher.name, w);
}

Result<models::EtcdPersonalWatcher> PersonalWatcherService::GetPersonalWatcher(
    std::string_view broker_name, std::string_view name) {
  VORN_ASSIGN_OR_RETURN(auto user, CurrentUser());
  VORN_ASSIGN_OR_RETURN(auto records,
                        UserRecords(broker_name, RecordPrefix(user.login) + std::string(name)));
  auto it = records.find(std::string(name));
  if (it == records.end()) return Failf("etcd key watcher {} does not exist", name);
  return ToApi(it->first, it->second);
}

Result<std::pair<std::vector<models::EtcdPersonalWatcher>, int64_t>>
PersonalWatcherService::GetPersonalWatchers(std::string_view broker_name,
                                            const WatcherListParams& params) {
  VORN_ASSIGN_OR_RETURN(auto user, CurrentUser());
  VORN_ASSIGN_OR_RETURN(auto records, UserRecords(broker_name, RecordPrefix(user.login)));
  std::vector<models::EtcdPersonalWatcher> kept;
  const std::string search = text::ToLower(params.search.value_or(""));
  for (const auto& [name, w] : records) {
    if (!search.empty() && text::ToLower(name).find(search) == std::string::npos &&
        text::ToLower(w.key_name).find(search) == std::string::npos) {
      continue;
    }
    kept.push_back(ToApi(name, w));
  }
  const Slice s = SliceOf(PageOf(params.page, params.limit), kept.size());
  std::vector<models::EtcdPersonalWatcher> page(kept.begin() + static_cast<ptrdiff_t>(s.begin),
                                                kept.begin() + static_cast<ptrdiff_t>(s.end));
  return std::make_pair(std::move(page), records.empty() ? 0 : s.page_count);
}

Result<models::EtcdPersonalWatcher> PersonalWatcherService::UpdateWatcher(
    std::string_view broker_name, const models::EtcdPersonalWatcher& watcher) {
  VORN_ASSIGN_OR_RETURN(auto user, CurrentUser());
  VORN_ASSIGN_OR_RETURN(auto records,
                        UserRecords(broker_name, RecordPrefix(user.login) + watcher.name));
  auto it = records.find(watcher.name);
  if (it == records.end()) return Failf("etcd key watcher {} does not exist", watcher.name);
  if (!watcher.actions || watcher.actions->empty()) {
    VORN_TRY(DeleteWatcher(broker_name, watcher.name));
    return watcher;
  }
  EtcdWatcher w = FromApi(watcher, user.login);
  w.last_revision = it->second.last_revision;
  if (w.prefix && w.key_name.empty()) return Fail("a key prefix must not be empty");
  // The registration under the earlier key and prefix flag goes.
  Unregister(broker_name, watcher.name, user);
  Register(broker_name, watcher.name, user, w);
  VORN_TRY(keys_->UpdateKeyValue(broker_name, RecordOf(user.login, watcher.name, w)));
  return watcher;
}

Status PersonalWatcherService::DeleteWatcher(std::string_view broker_name, std::string_view name) {
  return DeleteWatchers(broker_name, std::vector<std::string>{std::string(name)});
}

Status PersonalWatcherService::DeleteWatchers(
    std::string_view broker_name, const std::optional<std::vector<std::string>>& names) {
  VORN_ASSIGN_OR_RETURN(auto user, CurrentUser());
  if (!names) return {};
  for (const auto& n : *names) {
    Unregister(broker_name, n, user);
    VORN_TRY(keys_->DeleteKeyValue(broker_name, RecordPrefix(user.login) + n));
  }
  return {};
}

void PersonalWatcherService::InitWatchers(const EtcdBroker& broker) {
  std::unique_lock lk(mu_);
  CancelLocked(broker.name);
  auto kvs = keys_->GetKeyValuesByPrefix(broker.name, kWatcherRecordsPrefix);
  if (!kvs) {
    if (logger_ != nullptr) {
      logger_->Error(fmt::format("Error while getting watcher keys for broker {}: {}", broker.name,
                                 kvs.error().Text()));
    }
    return;
  }
  if (!users_) return;
  auto all = users_->GetAllUsers("");
  if (!all) {
    if (logger_ != nullptr) {
      logger_->Error(fmt::format("Error while getting all users {}", all.error().Text()));
    }
    return;
  }
  std::map<std::string, core::model::UserEntity> by_login;
  for (const auto& u : *all) by_login[u.login] = u;
  std::map<KeyInfo, std::vector<UserWatcher>> groups;
  int64_t skipped = 0;
  for (const auto& kv : *kvs) {
    EtcdWatcher w = ReadWatcherRecord(kv.value);
    auto owner = by_login.find(w.user_login);
    if (w.key_name.empty() || owner == by_login.end()) {
      ++skipped;
      continue;
    }
    KeyInfo info{broker.name, w.key_name, w.prefix};
    groups[info].push_back(UserWatcher{NameOf(kv.key), owner->second, std::move(w)});
  }
  if (skipped > 0 && logger_ != nullptr) {
    logger_->Debug("Skipped invalid watchers for broker",
                   {log::F("amount", skipped), log::F("broker", broker.name)});
  }
  for (auto& [info, users] : groups) StartLocked(broker, info, std::move(users));
}

void PersonalWatcherService::ClearWatchersForBrokerName(std::string_view name) {
  std::unique_lock lk(mu_);
  CancelLocked(name);
}

void PersonalWatcherService::CancelLocked(std::string_view broker_name) {
  auto of_broker = [&](const KeyInfo& k, const Ongoing&) { return k.broker_name == broker_name; };
  for (Ongoing& o : core::brokers::TakeEntries(ongoing_, of_broker)) o.watch->Cancel();
}

size_t PersonalWatcherService::Registrations() const {
  return core::brokers::SizeUnder(mu_, ongoing_);
}

void PersonalWatcherService::StartLocked(const EtcdBroker& broker, const KeyInfo& info,
                                         std::vector<UserWatcher> users) {
  auto c = clients_->GetClient(broker);
  if (!c) return;
  auto request = [this, info, life = life_]() {
    int64_t start = 0;
    std::shared_lock living(life->mu);
    if (life->alive) {
      std::shared_lock lk(mu_);
      auto it = ongoing_.find(info);
      if (it != ongoing_.end()) {
        for (const auto& u : it->second.users) {
          start = std::max(start, u.watcher.last_revision.value_or(0));
        }
      }
    }
    json::Writer w;
    w.BeginObject();
    w.Key("create_request");
    w.BeginObject();
    w.Key("key");
    w.String(client::B64(info.key_name));
    if (info.prefix) {
      w.Key("range_end");
      w.String(client::B64(client::PrefixRangeEnd(info.key_name)));
    }
    if (start > 0) {
      w.Key("start_revision");
      w.String(std::to_string(start));
    }
    w.EndObject();
    w.EndObject();
    return w.Take();
  };
  const uint64_t serial = ++serial_;
  auto watch = clients_->Pump().StartWatch(
      client::StreamPump::WatchSpec{.client = *c,
                                    .request = std::move(request),
                                    // A response being delivered holds the service
                                    // alive: its destruction waits for it to end.
                                    .on_response = [this, info, serial, life = life_](
                                                       const json::Value& result) {
                                      std::shared_lock living(life->mu);
                                      if (life->alive) OnResponse(info, serial, result);
                                    }});
  ongoing_[info] = Ongoing{std::move(watch), std::move(users), serial};
}

void PersonalWatcherService::Register(std::string_view broker_name, const std::string& name,
                                      const core::model::UserEntity& user,
                                      const EtcdWatcher& watcher) {
  KeyInfo info{std::string(broker_name), watcher.key_name, watcher.prefix};
  std::unique_lock lk(mu_);
  auto it = ongoing_.find(info);
  if (it != ongoing_.end()) {
    for (auto& u : it->second.users) {
      if (u.user.id == user.id && u.name == name) {
        u = UserWatcher{name, user, watcher};
        return;
      }
    }
    it->second.users.push_back(UserWatcher{name, user, watcher});
    return;
  }
  auto broker = brokers_->Storage().GetBrokerByNameOrError(broker_name);
  if (!broker) {
    if (logger_ != nullptr) {
      logger_->Error(
          fmt::format("Could not start new watcher: broker \"{}\" not found", broker_name));
    }
    return;
  }
  StartLocked(**broker, info, {UserWatcher{name, user, watcher}});
}

void PersonalWatcherService::SetNotificationBound(size_t per_window,
                                                  std::chrono::milliseconds window) {
  std::unique_lock lk(mu_);
  notifications_per_window_ = per_window;
  notification_window_ = window;
}

void PersonalWatcherService::Unregister(std::string_view broker_name, const std::string& name,
                                        const core::model::UserEntity& user) {
  std::unique_lock lk(mu_);
  for (auto it = ongoing_.begin(); it != ongoing_.end(); ++it) {
    if (it->first.broker_name != broker_name) continue;
    auto& users = it->second.users;
    for (auto u = users.begin(); u != users.end(); ++u) {
      if (u->user.id != user.id || u->name != name) continue;
      if (users.size() == 1) {
        it->second.watch->Cancel();
        ongoing_.erase(it);
      } else {
        users.erase(u);
      }
      return;
    }
  }
}

void PersonalWatcherService::OnResponse(const KeyInfo& info, uint64_t serial,
                                        const json::Value& result) {
  struct Notice {
    core::model::UserEntity user;
    std::string sub_type;
    std::string key;
  };
  std::vector<Notice> notices;
  std::vector<std::pair<std::string, models::EtcdKey>> rewrites;  // (broker, record)
  struct WindowEnd {
    int64_t user_id;
    std::string name;
    std::chrono::milliseconds in;
  };
  std::vector<WindowEnd> window_ends;
  {
    std::unique_lock lk(mu_);
    auto it = ongoing_.find(info);
    if (it == ongoing_.end() || it->second.serial != serial) return;
    if (it->second.users.empty()) {
      it->second.watch->Cancel();
      ongoing_.erase(it);
      return;
    }
    const json::Value* header = result.Find("header");
    const int64_t revision = header != nullptr ? Int64In(header->Find("revision")) : 0;
    std::optional<int64_t> reached;
    const json::Value* created = result.Find("created");
    const json::Value* events = result.Find("events");
    const int64_t compacted = Int64In(result.Find("compact_revision"));
    if (created != nullptr && created->is_bool() && created->bool_value()) {
      reached = revision + 1;
    } else if (compacted != 0) {
      reached = compacted;
    } else if (events != nullptr && events->is_array() && !events->array().empty()) {
      bool outside_records = false;
      for (const auto& ev : events->array()) {
        const json::Value* kv = ev.Find("kv");
        const std::string key = kv != nullptr ? client::KeyValueOf(*kv).key : std::string();
        // Changes of the watcher records themselves notify nobody and rewrite nothing.
        if (key.starts_with(kWatcherRecordsPrefix)) continue;
        outside_records = true;
        const json::Value* type = ev.Find("type");
        const std::string event =
            type != nullptr && type->is_string() && type->text() == "DELETE" ? "DELETE" : "PUT";
        for (auto& u : it->second.users) {
          auto reactions = u.watcher.event_reactions.find(event);
          if (reactions == u.watcher.event_reactions.end()) continue;
          for (const auto& r : reactions->second) {
            if (r == "NOTIFICATION_CENTER") {
              // A flood of events is folded past the bound of each window; the window's end
              // says how many events were folded (or the window's next event, should it come
              // before the end is told).
              const auto now = std::chrono::steady_clock::now();
              if (now - u.window_start >= notification_window_) {
                u.window_start = now;
                u.notified = 0;
              }
              if (u.notified == notifications_per_window_) {
                ++u.folded;
                u.folded_sub_type = kNotificationsForEvents.find(event)->second;
                if (!u.fold_told_at_end) {
                  u.fold_told_at_end = true;
                  window_ends.push_back(WindowEnd{
                      u.user.id, u.name,
                      std::chrono::ceil<std::chrono::milliseconds>(u.window_start +
                                                                   notification_window_ - now)});
                }
                continue;
              }
              ++u.notified;
              std::string shown = key;
              if (u.folded > 0) {
                shown += fmt::format(" ({} more key events folded before it)", u.folded);
                u.folded = 0;
              }
              notices.push_back(
                  Notice{u.user, kNotificationsForEvents.find(event)->second, std::move(shown)});
            } else if (logger_ != nullptr) {
              logger_->Warn(fmt::format("Reaction {} for etcd key event isn't supported yet!", r));
            }
          }
        }
      }
      if (outside_records) reached = revision + 1;
    }
    if (reached) {
      for (auto& u : it->second.users) {
        if (u.watcher.last_revision == reached) continue;
        u.watcher.last_revision = reached;
        rewrites.emplace_back(info.broker_name, RecordOf(u.user.login, u.name, u.watcher));
      }
    }
  }
  for (const auto& n : notices) {
    if (notifications_ != nullptr) {
      (void)notifications_->SendNotification(std::nullopt, n.user, n.sub_type,
                                             {info.broker_name, n.key});
    }
  }
  for (const auto& [broker, record] : rewrites) (void)keys_->UpdateKeyValue(broker, record);
  // One call per user watcher and window; like a response, it holds the service alive.
  for (auto& end : window_ends) {
    clients_->Pump().Every(
        std::max(end.in, std::chrono::milliseconds(0)), {},
        [this, info, serial, id = end.user_id, name = std::move(end.name), life = life_] {
          std::shared_lock living(life->mu);
          if (life->alive) TellFolded(info, serial, id, name);
          return false;
        });
  }
}

void PersonalWatcherService::TellFolded(const KeyInfo& info, uint64_t serial, int64_t user_id,
                                        const std::string& name) {
  std::optional<core::model::UserEntity> user;
  std::string sub_type;
  std::string shown;
  {
    std::unique_lock lk(mu_);
    auto it = ongoing_.find(info);
    if (it == ongoing_.end() || it->second.serial != serial) return;
    for (auto& u : it->second.users) {
      if (u.user.id != user_id || u.name != name) continue;
      u.fold_told_at_end = false;
      if (u.folded == 0) return;  // told already by the window's next event
      user = u.user;
      sub_type = u.folded_sub_type;
      shown = fmt::format("{} ({} more key events folded)", info.key_name, u.folded);
      u.folded = 0;
      break;
    }
  }
  if (user && notifications_ != nullptr) {
    (void)notifications_->SendNotification(std::nullopt, *user, sub_type,
                                           {info.broker_name, shown});
  }
}

}  // namespace vorn::etcd
