/*
 * Builds, stores, lists and updates per-user notifications, and pushes events to live subscribers.
 * A send looks up the sub-type's argument keys and type in two static tables, takes the receiver's
 * live subscribers, saves the row and then calls their pushes in the sending thread. Broker and
 * scenario status changes also go to the subscribers of every user, through two further maps.
 * Listing, editing and global sends ask the user service for users, so they fail until it is set.
 * The shared state is that pointer and the subscriber maps, each behind its own mutex.
 */
#include "internal/core/service/notification/service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "internal/core/repository/row_scan.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::notification {

// Sentinel errors that callers can tell apart with Is instead of comparing texts. They are
// declared extern in the header and defined once here.
const Error kErrForbidden = Error::Sentinel("Forbidden");
const Error kErrAlreadyRead = Error::Sentinel("Notification already read");
const Error kErrAlreadyUnread = Error::Sentinel("Notification already unread");
const Error kErrArgsMismatch = Error::Sentinel("Message args keys size not equal values size");
const Error kErrNotificationNotFound = Error::Sentinel("notification not found");

namespace {

// Maps each known sub-type to its argument keys. The order of the keys is part of the contract:
// senders pass bare values, and the value at position i is stored under the key at position i, so
// reordering a list changes what existing callers store.
const std::unordered_map<std::string_view, std::vector<std::string>>& ArgsTable() {
  // Built on first use and never deleted, so the pointers that ArgsBySubtype hands out stay valid
  // until the process ends. The string_view keys refer to string literals, which live as long.
  static const auto* t = new std::unordered_map<std::string_view, std::vector<std::string>>{
      {"NEW_BROKER_CREATED", {"clusterName", "login"}},
      {"BROKER_STATUS_CHANGED", {"brokerName", "brokerType", "status"}},
      {"BROKER_AUTO_DISABLED", {"brokerName", "brokerType"}},
      {"MESSAGE_SHARED", {"login", "link", "comment"}},
      {"TOPIC_ANALYSIS_FINISHED", {"topicName", "clusterName"}},
      {"TEMPLATE_SHARED", {"login", "templateName", "topicName", "clusterName", "comment"}},
      {"TEMPLATES_SHARED", {"login", "templateNames"}},
      {"COLLECTION_SHARED", {"login", "collectionName", "comment"}},
      {"COLLECTION_SEND", {"login", "collectionName", "comment"}},
      {"SCENARIO_SHARED", {"login", "scenario", "comment"}},
      {"SCENARIO_FAILED", {"scenarioName", "errors"}},
      {"SCENARIO_TIMEOUT", {"scenarioName"}},
      {"SCENARIO_CLEANED", {"scenarioName", "reasons"}},
      {"SCENARIO_STARTED", {"scenarioName"}},
      {"SCENARIO_DONE", {"scenarioName"}},
      {"SCENARIO_CANCELED", {"scenarioName"}},
      {"CREDENTIALS_SHARED", {"login", "credentialName", "comment"}},
      {"HTTP_REQUEST_SHARED", {"login", "requestName", "comment"}},
      {"ETCD_KEY_UPDATED", {"brokerName", "keyName"}},
      {"ETCD_KEY_DELETED", {"brokerName", "keyName"}},
      {"MESSAGES_SENT", {"brokerName", "iterations", "path"}},
      {"MESSAGES_FAILED", {"brokerName", "error", "path"}},
  };
  return *t;
}

// COLLECTION_SEND and HTTP_REQUEST_SHARED have no type: they are stored as OTHER.
const std::unordered_map<std::string_view, std::string_view>& TypeTable() {
  static const auto* t = new std::unordered_map<std::string_view, std::string_view>{
      {"NEW_BROKER_CREATED", "BROKERS"},     {"BROKER_STATUS_CHANGED", "BROKERS"},
      {"BROKER_AUTO_DISABLED", "BROKERS"},   {"MESSAGE_SHARED", "MESSAGES"},
      {"TOPIC_ANALYSIS_FINISHED", "TOPICS"}, {"TEMPLATE_SHARED", "TEMPLATES"},
      {"TEMPLATES_SHARED", "TEMPLATES"},     {"COLLECTION_SHARED", "REST"},
      {"SCENARIO_SHARED", "SCENARIOS"},      {"SCENARIO_FAILED", "SCENARIOS"},
      {"SCENARIO_TIMEOUT", "SCENARIOS"},     {"SCENARIO_CLEANED", "SCENARIOS"},
      {"SCENARIO_STARTED", "SCENARIOS"},     {"SCENARIO_DONE", "SCENARIOS"},
      {"SCENARIO_CANCELED", "SCENARIOS"},    {"CREDENTIALS_SHARED", "CREDENTIALS"},
      {"ETCD_KEY_UPDATED", "KEYS"},          {"ETCD_KEY_DELETED", "KEYS"},
      {"MESSAGES_SENT", "MESSAGES"},         {"MESSAGES_FAILED", "MESSAGES"},
  };
  return *t;
}

// Plain byte search. Both arguments must already be lowered by the same function, or a match in
// another case is missed.
bool Contains(const std::string& haystack_lower, const std::string& needle_lower) {
  return haystack_lower.find(needle_lower) != std::string::npos;
}

// Copies the stored row into the API shape. An entity without an id gives 0, and the user id is
// left out.
models::NotificationDto ToDto(const model::NotificationEntity& n) {
  models::NotificationDto d;
  d.id = n.id.value_or(0);
  d.message_args = n.message_args.Map();
  d.sender = n.sender;
  d.sent_date = n.sent_date;
  d.sub_type = models::NotificationSubType(n.sub_type);
  d.type = models::NotificationType(n.type);
  d.unread = n.unread;
  return d;
}

}  // namespace

// Returns a pointer into the static table, not a copy, or null for an unknown sub-type. The caller
// must test for null and must not delete it.
const std::vector<std::string>* ArgsBySubtype(std::string_view sub_type) {
  auto it = ArgsTable().find(sub_type);
  return it == ArgsTable().end() ? nullptr : &it->second;
}

// Having argument keys does not imply having a type: COLLECTION_SEND is found by ArgsBySubtype but
// gives nullopt here, which CreateNotification turns into OTHER.
std::optional<std::string> TypeBySubtype(std::string_view sub_type) {
  auto it = TypeTable().find(sub_type);
  if (it == TypeTable().end()) return std::nullopt;
  return std::string(it->second);
}

// A map from user id to that user's live subscribers. A subscriber leaves the map when its
// subscription's context ends; a delivery copies the subscriber list under the lock and hands over
// without holding it. A hand-over never waits (the push path queues the event with its client),
// so a slow client never holds up the sending task, a subscription or a removal.
template <class P>
struct Service::SubscriberMap {
  struct Sub {
    Push<P> push;
    // Optional because it can only be built once the subscriber is in the map. Declared after
    // push, so it is destroyed first and the end callback is deregistered before push goes away.
    std::optional<std::stop_callback<std::function<void()>>> on_end;
  };

  // Held shared to copy or count subscribers, so senders do not block each other, and exclusively
  // to add or remove one.
  mutable std::shared_mutex mu;
  // A user without live subscribers has no entry; Remove erases a list as soon as it becomes
  // empty.
  std::unordered_map<int64_t, std::vector<std::shared_ptr<Sub>>> subs;
  // Ended subscriptions, released outside their own end callback.
  std::vector<std::shared_ptr<Sub>> ended;

  ~SubscriberMap() {
    // Deregisters the end callbacks first, so none runs against a map being destroyed.
    std::vector<std::shared_ptr<Sub>> all;
    {
      std::unique_lock lk(mu);
      for (auto& [u, list] : subs) {
        for (auto& s : list) all.push_back(s);
      }
      for (auto& s : ended) all.push_back(s);
    }
    // Done without the lock: destroying a stop callback waits for one that is running in another
    // thread, and that one may itself be waiting for the lock in Remove. The copies in `all` keep
    // the subscribers alive meanwhile.
    for (auto& s : all) s->on_end.reset();
  }

  // Adds the subscriber first and registers its end callback second. The other way round, a
  // context ending in between would run Remove before there was anything to remove, and the
  // subscriber would then stay in the map for good. A context that has already ended adds nothing.
  void Subscribe(std::stop_token ctx, int64_t user_id, Push<P> push) {
    if (ctx.stop_requested()) return;
    auto sub = std::make_shared<Sub>();
    sub->push = std::move(push);
    std::vector<std::shared_ptr<Sub>> released;
    {
      std::unique_lock lk(mu);
      subs[user_id].push_back(sub);
      // Takes over the subscriptions parked by Remove, of whichever user, so `ended` is emptied by
      // the next subscription and does not grow with each one that ends.
      released.swap(ended);
    }
    // Released after the lock is dropped, because destroying a stop callback can wait for one
    // still running in Remove, which needs that lock.
    released.clear();
    // The callback captures a raw pointer: a shared_ptr would make the subscriber own itself
    // through its own callback and never be freed. The local `sub` keeps it alive while emplace
    // runs, even if the callback fires at once.
    Sub* raw = sub.get();
    // Runs in the thread that ends the context (at once when it has ended meanwhile); takes only
    // the map's lock for a moment.
    sub->on_end.emplace(ctx, [this, user_id, raw] { Remove(user_id, raw); });
  }

  // Finds the subscriber by address, since one user can have several. An unknown user or pointer
  // changes nothing.
  void Remove(int64_t user_id, Sub* sub) {
    std::unique_lock lk(mu);
    auto it = subs.find(user_id);
    if (it == subs.end()) return;
    auto& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].get() != sub) continue;
      // Parked, not dropped: this code runs inside the subscriber's own end callback, and
      // releasing the last reference here would destroy the function that is still executing.
      ended.push_back(std::move(list[i]));
      // Fills the gap with the last element, so the order of a list is not kept: removing a from
      // [a, b, c] leaves [c, b].
      list[i] = std::move(list.back());
      list.pop_back();
      break;
    }
    if (list.empty()) subs.erase(it);
  }

  // The subscribers of `user_id`, or of every user.
  std::vector<std::shared_ptr<Sub>> Subscribers(std::optional<int64_t> user_id) const {
    std::vector<std::shared_ptr<Sub>> out;
    std::shared_lock lk(mu);
    for (const auto& [u, list] : subs) {
      // The same scan serves one user and all users; with no user id nothing is skipped. The
      // returned shared_ptrs keep a subscriber alive even if it is removed during the delivery.
      if (user_id && u != *user_id) continue;
      out.insert(out.end(), list.begin(), list.end());
    }
    return out;
  }

  // Hands `payload` to each subscriber; a subscriber that ended meanwhile drops it.
  void Deliver(const std::vector<std::shared_ptr<Sub>>& to, const P& payload) const {
    // Runs without the lock, so a push may subscribe or end subscriptions itself. Two sending
    // threads can therefore call the same push at once, and the push must cope with that.
    for (const auto& s : to) s->push(payload);
  }

  size_t Count(int64_t user_id) const {
    std::shared_lock lk(mu);
    auto it = subs.find(user_id);
    return it == subs.end() ? 0 : it->second.size();
  }
};

// Once `ctx` has ended, sends still store their rows but push nothing. The logger is not owned and
// may be null; each use tests it first.
Service::Service(std::stop_token ctx, std::shared_ptr<repository::NotificationRepository> repository,
                 log::Logger* logger)
    : ctx_(std::move(ctx)),
      repository_(std::move(repository)),
      logger_(logger),
      notifications_subs_(std::make_unique<SubscriberMap<models::NotificationPushPayload>>()),
      scenarios_subs_(std::make_unique<SubscriberMap<models::ScenarioStatusPayload>>()),
      brokers_subs_(std::make_unique<SubscriberMap<models::BrokerStatusPayload>>()) {}

// Defaulted here and not in the header, because deleting the subscriber maps needs the full
// definition of SubscriberMap, which only this file has.
Service::~Service() = default;

void Service::SetUserService(std::shared_ptr<UserService> users) {
  std::unique_lock lk(users_mu_);
  users_ = std::move(users);
}

// Hands out a shared_ptr copied under the lock, so the caller's user service stays alive after the
// lock is released, even if SetUserService replaces it meanwhile.
Result<std::shared_ptr<UserService>> Service::Users() const {
  std::shared_lock lk(users_mu_);
  if (!users_) return Fail("notification service: no user service");
  return users_;
}

// Loads all rows of the current user and filters and sorts them in memory. A row must pass every
// filter that is given.
Result<std::vector<models::NotificationDto>> Service::GetNotifications(const GetNotificationsParams& p) {
  VORN_ASSIGN_OR_RETURN(auto users, Users());
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto all, repository_->FindAllUserNotifications(user.id));

  // A missing and an empty search both give an empty string, which switches the text filter off.
  std::string search = p.search ? repository::ToLowerUnicode(*p.search) : std::string();
  std::vector<model::NotificationEntity> kept;
  for (auto& n : all) {
    if (!search.empty()) {
      bool found = Contains(repository::ToLowerUnicode(n.sender), search);
      // Only the argument values are searched, not their keys: "prod" finds a brokerName of
      // "Kafka-PROD", while "brokername" finds nothing.
      for (const auto& [k, v] : n.message_args.Map()) {
        if (found) break;
        found = Contains(repository::ToLowerUnicode(v), search);
      }
      if (!found) continue;
    }
    if (p.unread_only.value_or(false) && !n.unread) continue;
    // An absent or empty type list lets every type through; otherwise the type must match exactly,
    // including case.
    if (p.types && !p.types->empty() &&
        std::find(p.types->begin(), p.types->end(), models::NotificationType(n.type)) ==
            p.types->end()) {
      continue;
    }
    // Both bounds are inclusive: a row sent exactly at from_date or to_date is kept.
    if (p.from_date && n.sent_date.instant < p.from_date->instant) continue;
    if (p.to_date && n.sent_date.instant > p.to_date->instant) continue;
    kept.push_back(std::move(n));
  }
  const bool oldest_first = p.oldest_first.value_or(false);
  // The stable sort leaves rows with equal dates in the order the repository returned them, in
  // both directions.
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    return oldest_first ? a.sent_date.instant < b.sent_date.instant
                        : a.sent_date.instant > b.sent_date.instant;
  });
  std::vector<models::NotificationDto> out;
  out.reserve(kept.size());
  for (const auto& n : kept) out.push_back(ToDto(n));
  return out;
}

Status Service::ReadAll() {
  VORN_ASSIGN_OR_RETURN(auto users, Users());
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto all, repository_->FindAllUserNotifications(user.id));
  // Only the unread ones change; with none there is nothing to write, which is a success.
  std::vector<model::NotificationEntity> unread;
  for (auto& n : all) {
    if (!n.unread) continue;
    n.unread = false;
    unread.push_back(std::move(n));
  }
  if (unread.empty()) return {};
  return repository_->UpdateAll(unread);
}

// Shared first step of the operations on one id. A missing row gives not found, whoever asks; a
// row of another user gives forbidden. Callers check the read state only afterwards, so that state
// is not reported to other users.
Result<model::NotificationEntity> Service::FindAccessible(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto found, repository_->FindByID(id));
  if (!found) return Fail(kErrNotificationNotFound);
  VORN_ASSIGN_OR_RETURN(auto users, Users());
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users->GetUser());
  if (found->user_id != user.id) return Fail(kErrForbidden);
  return std::move(*found);
}

// Marking a read notification again is an error, not a silent success, unlike ReadAll with nothing
// unread.
Status Service::MarkAsReadById(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto n, FindAccessible(id));
  if (!n.unread) return Fail(kErrAlreadyRead);
  n.unread = false;
  return repository_->Save(n);
}

Status Service::MarkAsUnreadById(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto n, FindAccessible(id));
  if (n.unread) return Fail(kErrAlreadyUnread);
  n.unread = true;
  return repository_->Save(n);
}

Status Service::DeleteNotificationById(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto n, FindAccessible(id));
  return repository_->Delete(*n.id);
}

// Builds the entity without storing it; SendNotification may still change the unread flag before
// the save.
Result<model::NotificationEntity> Service::CreateNotification(
    const std::optional<std::string>& sender, const model::UserEntity& receiver,
    std::string_view sub_type, const std::vector<std::string>& values) {
  static const std::vector<std::string> kNoKeys;
  const std::vector<std::string>* keys = ArgsBySubtype(sub_type);
  // An unknown sub-type counts as having no keys, so it is accepted with no values and refused
  // with one or more.
  if (keys == nullptr) keys = &kNoKeys;
  if (keys->size() != values.size()) return Fail(kErrArgsMismatch);
  model::StringMap args;
  // Pairs by position: for BROKER_STATUS_CHANGED, the values kafka-1, KAFKA, ERROR become
  // brokerName, brokerType and status.
  for (size_t i = 0; i < keys->size(); ++i) args[(*keys)[i]] = values[i];

  model::NotificationEntity n;
  n.user_id = receiver.id;
  // Only an absent sender gets the default; an empty string is stored as it is.
  n.sender = sender ? *sender : std::string(kDefaultSender);
  n.sent_date = Time::Now();
  n.unread = true;
  if (auto type = TypeBySubtype(sub_type)) {
    n.type = *type;
  } else {
    if (logger_ != nullptr) {
      logger_->Warn(fmt::format("Unable correctly to define NotificationType for given "
                                "Notification Sub Type {}. OTHER will be used.",
                                sub_type));
    }
    n.type = "OTHER";
  }
  n.sub_type = std::string(sub_type);
  n.message_args = model::JSONMap(std::move(args));
  return n;
}

Status Service::SendNotification(const std::optional<std::string>& sender,
                                 const model::UserEntity& receiver, std::string_view sub_type,
                                 const std::vector<std::string>& values) {
  VORN_ASSIGN_OR_RETURN(auto n, CreateNotification(sender, receiver, sub_type, values));
  // Taken once, before the save, so that the stored read flag and the later delivery rest on the
  // same list. Someone who subscribes after this point does not get this event.
  auto subscribers = notifications_subs_->Subscribers(receiver.id);
  // A notification that reaches a live subscription is stored as already read.
  if (!subscribers.empty()) n.unread = false;
  // Must come before the payload is built, which carries the id of the stored row. If the save
  // fails, nothing is pushed.
  VORN_TRY(repository_->Save(n));
  models::NotificationPushPayload payload{n.message_args.Map(), n.id.value_or(0),
                                          models::NotificationSubType(n.sub_type),
                                          models::NotificationType(n.type), n.sender};
  if (!ctx_.stop_requested()) notifications_subs_->Deliver(subscribers, payload);
  return {};
}

Status Service::SendGlobalNotification(const std::optional<std::string>& sender,
                                       std::string_view sub_type,
                                       const std::vector<std::string>& values) {
  VORN_ASSIGN_OR_RETURN(auto users, Users());
  VORN_ASSIGN_OR_RETURN(auto all, users->GetAllUsers(""));
  // Each user gets a separate row and push. The rows saved before a failure stay; there is no
  // rollback.
  for (const auto& u : all) VORN_TRY(SendNotification(sender, u, sub_type, values));
  return {};
}

void Service::SendBrokerStatusNotification(
    const std::string& broker_name, const models::BrokerType& broker_type,
    const std::optional<models::BrokerStatus>& previous_status, const models::BrokerStatus& status,
    bool auto_disabled, const std::string& error_message) {
  // The stored form depends on auto_disabled: when it is set, the row has no status argument. The
  // error text is in neither form; only the push carries it.
  Status st = auto_disabled
                  ? SendGlobalNotification(std::nullopt, models::NotificationSubType::kBrokerAutoDisabled,
                                           {broker_name, broker_type.str()})
                  : SendGlobalNotification(std::nullopt, models::NotificationSubType::kBrokerStatusChanged,
                                           {broker_name, broker_type.str(), status.str()});
  // A storage failure is only logged, and the live push below still goes out, so subscribers see
  // the new status even when no row could be written.
  if (!st && logger_ != nullptr) {
    logger_->Debug("broker status notification not stored", {log::Err(st.error())});
  }
  models::BrokerStatusPayload payload;
  payload.auto_disabled = auto_disabled;
  payload.broker_name = broker_name;
  payload.broker_type = broker_type;
  if (!error_message.empty()) payload.error_message = error_message;
  payload.previous_status = previous_status;
  payload.status = status;
  if (!ctx_.stop_requested()) brokers_subs_->Deliver(brokers_subs_->Subscribers(std::nullopt), payload);
}

void Service::SendScenarioStatusNotification(int64_t scenario_id, const std::string& scenario_name,
                                             const models::ScenarioStatus& status,
                                             const models::ScenarioStatus& previous_status,
                                             const std::string& error_message) {
  using Sub = models::NotificationSubType;
  using St = models::ScenarioStatus;
  // Starts as success, so a status that matches no branch stores nothing and logs nothing, but is
  // still pushed.
  Status st;
  if (status == St::kDone) {
    st = SendGlobalNotification(std::nullopt, Sub::kScenarioDone, {scenario_name});
  } else if (status == St::kError) {
    st = SendGlobalNotification(std::nullopt, Sub::kScenarioFailed, {scenario_name, error_message});
  } else if (status == St::kRunning) {
    st = SendGlobalNotification(std::nullopt, Sub::kScenarioStarted, {scenario_name});
  } else if (status == St::kCanceled) {
    st = SendGlobalNotification(std::nullopt, Sub::kScenarioCanceled, {scenario_name});
  }
  if (!st && logger_ != nullptr) {
    logger_->Debug("scenario status notification not stored", {log::Err(st.error())});
  }
  // The error message is passed on even when empty, unlike in the broker payload, which leaves it
  // unset.
  models::ScenarioStatusPayload payload{error_message, previous_status, scenario_id, scenario_name,
                                        status};
  if (!ctx_.stop_requested()) {
    // Goes to the subscribers of all users; a user with two subscriptions gets the event on both.
    scenarios_subs_->Deliver(scenarios_subs_->Subscribers(std::nullopt), payload);
  }
}

void Service::SubscribeOnNotifications(std::stop_token ctx, int64_t user_id,
                                       Push<models::NotificationPushPayload> push) {
  notifications_subs_->Subscribe(std::move(ctx), user_id, std::move(push));
}

void Service::SubscribeOnScenarios(std::stop_token ctx, int64_t user_id,
                                   Push<models::ScenarioStatusPayload> push) {
  scenarios_subs_->Subscribe(std::move(ctx), user_id, std::move(push));
}

void Service::SubscribeOnBrokers(std::stop_token ctx, int64_t user_id,
                                 Push<models::BrokerStatusPayload> push) {
  brokers_subs_->Subscribe(std::move(ctx), user_id, std::move(push));
}

// Counts subscriptions whose context has not ended, so it drops as soon as an end callback has
// run.
size_t Service::NotificationChannels(int64_t user_id) const {
  return notifications_subs_->Count(user_id);
}
size_t Service::BrokerChannels(int64_t user_id) const { return brokers_subs_->Count(user_id); }
size_t Service::ScenarioChannels(int64_t user_id) const { return scenarios_subs_->Count(user_id); }

}  // namespace vorn::core::notification
