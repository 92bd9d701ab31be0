#include "internal/core/brokers/adapter_base.hpp"

#include <utility>

#include "internal/platform/log/logger.hpp"

namespace vorn::core::brokers {

void RecordVerified(log::Logger* logger, model::Broker& broker, const Status& outcome,
                    model::Warnings warnings) {
  if (!outcome && logger != nullptr) {
    logger->Warn(
        "broker verification failed",
        {log::F("broker", broker.name), log::F("type", broker.type), log::Err(outcome.error())});
  }
  RecordVerification(broker, outcome, std::move(warnings));
}

models::BrokerStatistic StatisticOf(const model::Broker& broker) {
  models::BrokerStatistic s;
  s.name = broker.name;
  s.type = models::BrokerType(broker.type);
  return s;
}

models::BrokerStatistic FailedStatistic(const model::Broker& broker, std::string text) {
  models::BrokerStatistic s = StatisticOf(broker);
  s.status = models::BrokerStatus("ERROR");
  s.running = false;
  s.error_message = std::move(text);
  return s;
}

std::string TextOrUnknown(const Error& error) {
  return error.Text().empty() ? std::string("unknown error") : error.Text();
}

}  // namespace vorn::core::brokers
