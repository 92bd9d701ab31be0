// What every kind's adapter and statistics probe share: the kind they serve, a disabled broker
// releasing what ClearCache keeps for it, the logged outcome of a verification and the record of
// a failed probe. Included by the kinds' adapter files.
#pragma once

#include <string>
#include <string_view>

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

// A statistics probe of one kind; the kind implements BuildStatistic.
class KindStatisticBuilder : public BrokerStatisticBuilder {
 public:
  explicit KindStatisticBuilder(std::string_view type) : type_(type) {}

  model::BrokerType GetBrokerType() const override { return type_; }

 private:
  std::string type_;
};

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

}  // namespace vorn::core::brokers
