#include "cmd/vorn/brokers.hpp"

#include "internal/core/brokers/kind.hpp"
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
                                   std::stop_token ctx,
                                   const common::ContextInitializers& initializers) {
  namespace brokers = core::brokers;
  BrokerRegistry r;
  r.adapters = std::make_shared<brokers::AdapterRegistry>();
  // Every kind of the list (internal/core/brokers/kinds.cpp), in its order: the kind's adapter,
  // or the stand-in that keeps its place while this build has no adapter for the kind.
  const brokers::KindContext kind_ctx{&lg, ctx, initializers};
  for (const brokers::KindDescriptor* kind : brokers::Kinds()) {
    std::shared_ptr<brokers::BrokerAdapterService> adapter;
    if (kind->new_adapter) adapter = kind->new_adapter(kind_ctx);
    if (!adapter) adapter = brokers::NewUnavailableAdapter(std::string(kind->type));
    r.adapters->Register(std::move(adapter));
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
  for (const brokers::KindDescriptor* kind : brokers::Kinds()) {
    if (kind->new_statistic_builder) {
      r.statistics->RegisterBuilder(kind->new_statistic_builder(kind_ctx));
    }
  }
  r.statistics->RefreshStatistics(ctx);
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
