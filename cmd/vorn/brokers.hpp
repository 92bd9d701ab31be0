// The broker registry as start-up builds it: the adapter registry with one adapter per broker
// kind, the catalogue over the brokers table, the statistics with their scheduler, and the
// management routes. Built once and kept for the process lifetime.
#pragma once

#include <memory>
#include <stop_token>

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/core/handler/brokers_handler.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/brokers/service.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::sql {
class Database;
}
namespace vorn::core::notification {
class Service;
}

namespace vorn::cmd {

struct BrokerRegistry {
  std::shared_ptr<core::brokers::AdapterRegistry> adapters;
  std::shared_ptr<const core::mapper::BrokerMapper> mapper;
  std::shared_ptr<core::brokers::Service> service;
  std::unique_ptr<core::brokers::BrokerStatusNotifier> notifier;
  std::shared_ptr<core::service::Auditor> audit;
  std::unique_ptr<core::brokers::StatisticService> statistics;
  // Its task is owned: Stop (or the destructor) ends and joins it.
  std::unique_ptr<core::brokers::StatisticScheduler> scheduler;
  std::shared_ptr<core::handler::BrokersHandler> handler;

  // Shutdown, after the scheduler has stopped and the server is down: every adapter releases
  // what it keeps.
  void ClearCaches();
};

// Registers the adapters and statistic builders of the kinds listed in
// internal/core/brokers/kinds.cpp, in its order (a kind this build has no adapter for gets the
// stand-in that stores its brokers unverified), verifies the enabled brokers again, hands the
// active ones over, fills the statistics once and starts the scheduler with `ctx`. Failures of the
// re-verification and the hand-over are logged as warnings. `notifications` and `audit` may be
// null.
BrokerRegistry BuildBrokerRegistry(std::shared_ptr<sql::Database> db, const config::Store& cfg,
                                   log::Logger& logger,
                                   std::shared_ptr<core::notification::Service> notifications,
                                   std::shared_ptr<core::service::Auditor> audit,
                                   std::stop_token ctx,
                                   const common::ContextInitializers& initializers = {});

}  // namespace vorn::cmd
