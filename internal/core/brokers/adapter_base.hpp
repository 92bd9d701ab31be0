// What every kind's adapter and statistics probe share: the kind they serve, a disabled broker
// releasing what ClearCache keeps for it, the logged outcome of a verification and the record of
// a failed probe. Included by the kinds' adapter files.
#pragma once

#include <algorithm>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::core::brokers {

// An adapter of one kind; the kind implements the rest of BrokerAdapterService.
class KindAdapterService : public BrokerAdapterService {
 public:
  explicit KindAdapterService(std::string_view type) : type_(type) {}

  model::BrokerType GetBrokerType() const override { return type_; }
  void OnBrokerDisable(const model::Broker& broker) override { ClearCache({broker.name}); }

 private:
  std::string type_;
};

// The declarations, in a kind's adapter, of what the kind implements of BrokerAdapterService:
// ClearCache, GetAllQueues, UpdateBrokers and VerifyBroker.
#define VORN_KIND_ADAPTER_OPERATIONS                                                               \
  void ClearCache(const std::vector<std::string>& broker_names) override;                          \
  ::vorn::Result<std::vector<::vorn::core::brokers::Queue>> GetAllQueues(                          \
      std::stop_token ctx, const ::vorn::core::model::Broker& broker) override;                    \
  void UpdateBrokers(std::stop_token ctx, const std::vector<::vorn::core::model::Broker>& brokers) \
      override;                                                                                    \
  void VerifyBroker(std::stop_token ctx, ::vorn::core::model::Broker& broker, bool force) override

// The registry's adapter of `type` as the kind's own adapter class: the registry's error when it
// holds none, "the <name> adapter of this build is not registered" when it holds another (the
// stand-in).
template <class Adapter>
Result<std::shared_ptr<Adapter>> RegisteredAdapter(const AdapterRegistry& adapters,
                                                   std::string_view type, std::string_view name) {
  VORN_ASSIGN_OR_RETURN(auto registered, adapters.Get(type));
  auto adapter = std::dynamic_pointer_cast<Adapter>(registered);
  if (!adapter)
    return Fail("the " + std::string(name) + " adapter of this build is not registered");
  return adapter;
}

// A statistics probe of one kind; the kind implements BuildStatistic.
class KindStatisticBuilder : public BrokerStatisticBuilder {
 public:
  explicit KindStatisticBuilder(std::string_view type) : type_(type) {}

  model::BrokerType GetBrokerType() const override { return type_; }

 private:
  std::string type_;
};

// A statistics probe of one kind (`Type`) over the kind's broker service: BuildStatistic is
// `Probe(service, ctx, broker)`.
template <class Service, const std::string_view& Type,
          models::BrokerStatistic (*Probe)(Service&, std::stop_token, const model::Broker&)>
class ServiceStatisticBuilder : public KindStatisticBuilder {
 public:
  explicit ServiceStatisticBuilder(std::shared_ptr<Service> brokers)
      : KindStatisticBuilder(Type), brokers_(std::move(brokers)) {}
  models::BrokerStatistic BuildStatistic(std::stop_token ctx,
                                         const model::Broker& broker) override {
    return Probe(*brokers_, std::move(ctx), broker);
  }

 private:
  std::shared_ptr<Service> brokers_;
};

// The declarations, in a kind's namespace, of the kind's statistics probe of one broker over
// its broker service `Service` (ProbeStatistic, which the kind defines) and of the probe class
// over that service (StatisticBuilder); the kind's `kType` names it.
#define VORN_KIND_STATISTIC_PROBE(Service)                                                   \
  ::vorn::models::BrokerStatistic ProbeStatistic(Service& brokers, std::stop_token ctx,      \
                                                 const ::vorn::core::model::Broker& broker); \
  using StatisticBuilder =                                                                   \
      ::vorn::core::brokers::ServiceStatisticBuilder<Service, kType, &ProbeStatistic>

// A statistics probe over the broker's review (`Service::GetBrokerReview(ctx, name)`):
// StatisticFrom the review, completed by `Fill(record, review)`.
template <class Service, class Review, void (*Fill)(models::BrokerStatistic&, const Review&)>
models::BrokerStatistic ReviewStatistic(Service& brokers, std::stop_token ctx,
                                        const model::Broker& broker);

// The declarations, in a kind's namespace, of the kind's statistics probe over the broker's
// review `Review` that its broker service `Service` gives: the filling of the record from the
// review (FillStatistic, which the kind defines) and the probe class (StatisticBuilder).
#define VORN_KIND_REVIEW_PROBE(Service, Review)                                 \
  void FillStatistic(::vorn::models::BrokerStatistic& s, const Review& review); \
  using StatisticBuilder = ::vorn::core::brokers::ServiceStatisticBuilder<      \
      Service, kType, &::vorn::core::brokers::ReviewStatistic<Service, Review, &FillStatistic>>

// Logs a failed verification (to `logger` when there is one) and writes the outcome with
// `warnings` into the record (RecordVerification).
void RecordVerified(log::Logger* logger, model::Broker& broker, const Status& outcome,
                    model::Warnings warnings);

// A probe's record of the broker before its outcome: the broker's name and kind.
models::BrokerStatistic StatisticOf(const model::Broker& broker);
// The record of a probe that failed: "ERROR", not running, `text` as its error message.
models::BrokerStatistic FailedStatistic(const model::Broker& broker, std::string text);
// An error's text, "unknown error" when it has none.
std::string TextOrUnknown(const Error& error);

// The record of a probe over the broker's review: FailedStatistic with the error's text
// (TextOrUnknown) when there is none, else StatisticOf the broker completed by `fill(record,
// review)`.
template <class Review, class Fill>
models::BrokerStatistic StatisticFrom(const model::Broker& broker, const Result<Review>& review,
                                      Fill fill) {
  if (!review) return FailedStatistic(broker, TextOrUnknown(review.error()));
  models::BrokerStatistic s = StatisticOf(broker);
  fill(s, *review);
  return s;
}

template <class Service, class Review, void (*Fill)(models::BrokerStatistic&, const Review&)>
models::BrokerStatistic ReviewStatistic(Service& brokers, std::stop_token ctx,
                                        const model::Broker& broker) {
  return StatisticFrom(broker, brokers.GetBrokerReview(ctx, broker.name), Fill);
}

// The brokers of one kind (`type`) in a handed-over list, each as `map(broker)` gives it.
template <class Map>
auto OfKind(const std::vector<model::Broker>& brokers, std::string_view type, Map map) {
  std::vector<decltype(map(brokers.front()))> out;
  for (const model::Broker& b : brokers) {
    if (b.type == type) out.push_back(map(b));
  }
  return out;
}

// What replacing a kind's store with a new list changes.
template <class T>
struct StoreChange {
  // The stored brokers missing from the new list, by name in order.
  std::vector<std::string> removed;
  // The brokers of the new list that are new or whose stored record differs, in the list's order.
  std::vector<T> changed;
  // The stored records of the changed brokers that were stored, in the same order.
  std::vector<std::shared_ptr<const T>> replaced;
};

// Judges `next` against the `stored` records; `same(stored, fresh)` tells an unchanged broker.
template <class T, class Same>
StoreChange<T> ChangeOfStore(const std::vector<std::shared_ptr<const T>>& stored,
                             const std::vector<T>& next, Same same) {
  std::unordered_map<std::string, std::shared_ptr<const T>> by_name;
  for (const auto& p : stored) by_name[p->name] = p;
  std::unordered_set<std::string> names;
  StoreChange<T> out;
  for (const T& b : next) {
    names.insert(b.name);
    auto it = by_name.find(b.name);
    if (it == by_name.end()) {
      out.changed.push_back(b);
    } else if (!same(*it->second, b)) {
      out.changed.push_back(b);
      out.replaced.push_back(it->second);
    }
  }
  for (const auto& [name, p] : by_name) {
    if (names.count(name) == 0) out.removed.push_back(name);
  }
  std::sort(out.removed.begin(), out.removed.end());
  return out;
}

// Whether a stored record of an address-plus-login kind is unchanged in `fresh`: the same
// address, login, id and enabled flag.
template <class T>
bool SameUrlLogin(const T& stored, const T& fresh) {
  return stored.url == fresh.url && stored.username == fresh.username &&
         stored.password == fresh.password && stored.id == fresh.id &&
         stored.enabled == fresh.enabled;
}

// A handed-over list as a kind's store takes it: the brokers of the kind, each as its mapper reads
// it, and what replacing the stored records with them changes.
template <class T>
struct HandOver {
  std::vector<T> next;
  StoreChange<T> change;
};

// The brokers of `type` in `brokers` as `mapper.MapEntityToInternal` reads them, judged against the
// `stored` records by `same` (ChangeOfStore).
template <class T, class Mapper, class Same>
HandOver<T> HandOverOf(const std::vector<model::Broker>& brokers, std::string_view type,
                       const Mapper& mapper, const std::vector<std::shared_ptr<const T>>& stored,
                       Same same) {
  HandOver<T> out;
  out.next =
      OfKind(brokers, type, [&](const model::Broker& b) { return mapper.MapEntityToInternal(b); });
  out.change = ChangeOfStore(stored, out.next, same);
  return out;
}

// The names of `brokers`, in order.
template <class T>
std::vector<std::string> NamesOf(const std::vector<T>& brokers) {
  std::vector<std::string> out;
  out.reserve(brokers.size());
  for (const T& b : brokers) out.push_back(b.name);
  return out;
}

}  // namespace vorn::core::brokers
