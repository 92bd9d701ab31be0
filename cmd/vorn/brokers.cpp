#include "cmd/vorn/brokers.hpp"

#include "internal/core/repository/broker_repository.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::cmd {
namespace {

// The statistics' status changes go to the notification service.
class NotificationsForBrokerStatus : public core::brokers::BrokerStatusNotifier {
 public:
  explicit NotificationsForBrokerStatus(std::shared_ptr<core::notification::Service> service)
      : service_(std::move(service)) {}
  void SendBrokerStatusNotification(const std::string& broker_name,
                                    const models::BrokerType& broker_type,
                                    const std::optional<models::BrokerStatus>& previous_status,
                                    const models::BrokerStatus& status, bool auto_disabled,
                                    const std::string& error_message) override {
    service_->SendBrokerStatusNotification(broker_name, broker_type, previous_status, status,
                                           auto_disabled, error_message);
  }

 private:
  std::shared_ptr<core::notification::Service> service_;
};

}  // namespace

void BrokerRegistry::ClearCaches() {
  for (const auto& adapter : adapters->GetAll()) adapter->ClearCache({});
}

BrokerRegistry BuildBrokerRegistry(std::shared_ptr<sql::Database> db, const config::Store& cfg,
                                   log::Logger& lg,
                                   std::shared_ptr<core::notification::Service> notifications,
                                   std::shared_ptr<core::service::Auditor> audit,
                                   std::stop_token ctx) {
  namespace brokers = core::brokers;
  BrokerRegistry r;
  r.adapters = std::make_shared<brokers::AdapterRegistry>();
  // No broker kind has its adapter in this build yet: each kind's stand-in keeps the place that
  // the kind's adapter takes when its area is built (registered here, in this order).
  for (std::string_view kind :
       {core::model::kBrokerKafka, core::model::kBrokerRabbitMQ, core::model::kBrokerArtemis,
        core::model::kBrokerTarantool, core::model::kBrokerRedis, core::model::kBrokerEtcd,
        core::model::kBrokerNats}) {
    r.adapters->Register(brokers::NewUnavailableAdapter(std::string(kind)));
  }
  r.mapper = std::make_shared<const core::mapper::BrokerMapper>();
  r.service = std::make_shared<brokers::Service>(
      std::make_shared<core::repository::BrokerRepository>(db), r.adapters, &lg, r.mapper);
  if (auto st = r.service->ReverifyEnabledBrokersAtStartup(ctx); !st) {
    lg.Warn("startup broker reverify failed", {log::Err(st.error())});
  }
  if (auto st = r.service->UpdateAllBrokers(ctx); !st) {
    lg.Warn("failed to initialize broker adapters on startup", {log::Err(st.error())});
  } else {
    lg.Info("broker adapters initialized from database");
  }

  if (notifications) {
    r.notifier = std::make_unique<NotificationsForBrokerStatus>(std::move(notifications));
  }
  r.statistics =
      std::make_unique<brokers::StatisticService>(r.service.get(), r.adapters, r.notifier.get(),
                                                  std::make_shared<brokers::StatisticCache>(), &lg);
  // Each kind's statistic builder is registered here with its adapter (Kafka, RabbitMQ, Artemis,
  // Tarantool, Redis, etcd, NATS).
  r.statistics->ResetStatistics(ctx);
  lg.Info("broker statistics cache initialized");
  r.scheduler = std::make_unique<brokers::StatisticScheduler>(
      *r.statistics, brokers::StatisticInterval(cfg.GetDuration("statistic.interval"), &lg), &lg);
  r.scheduler->Launch(ctx);

  r.audit = std::move(audit);
  r.handler = std::make_shared<core::handler::BrokersHandler>(r.service.get(), r.statistics.get(),
                                                              r.audit.get(), r.mapper.get(), &lg);
  return r;
}

}  // namespace vorn::cmd
