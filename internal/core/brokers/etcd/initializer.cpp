#include "internal/core/brokers/etcd/initializer.hpp"

#include <mutex>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/etcd/adapter.hpp"
#include "internal/core/brokers/etcd/handler/handlers.hpp"
#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"
#include "internal/core/brokers/etcd/service/cluster_services.hpp"
#include "internal/core/brokers/etcd/service/key_service.hpp"
#include "internal/core/brokers/etcd/service/watcher_service.hpp"
#include "internal/core/core_initializer.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::etcd {
EtcdInitializer::EtcdInitializer() = default;

EtcdInitializer::~EtcdInitializer() {
  // The adapter and the handlers refer to the services: they go first, the clients last.
  adapter_.reset();
  statistic_builder_.reset();
  watcher_service_.reset();
  if (client_service_) client_service_->ClearAll();
}

Status EtcdInitializer::Initialize(std::stop_token ctx, log::Logger& logger,
                                   const common::ContextInitializers& all) {
  std::shared_ptr<core::CoreInitializer> core_init;
  for (const auto& i : all) {
    if (auto c = std::dynamic_pointer_cast<core::CoreInitializer>(i)) core_init = c;
  }
  client_service_ = std::make_unique<ClientService>(ctx, &logger);
  broker_service_ = std::make_unique<BrokerService>(ctx, client_service_.get());
  statistic_builder_ = std::make_shared<StatisticBuilder>(broker_service_.get(), &logger);
  key_service_ = std::make_unique<KeyService>(broker_service_.get());
  lease_service_ = std::make_unique<LeaseService>(broker_service_.get(), client_service_.get());
  role_service_ = std::make_unique<RoleService>(broker_service_.get());
  user_service_ = std::make_unique<UserService>(broker_service_.get());
  notifications_ = core_init ? core_init->NotificationService() : nullptr;
  watcher_service_ =
      std::make_unique<PersonalWatcherService>(client_service_.get(), broker_service_.get(),
                                               key_service_.get(), notifications_.get(), &logger);
  adapter_ = std::make_shared<AdapterService>(broker_service_.get(), client_service_.get(),
                                              watcher_service_.get(), &logger);
  key_handler_ = std::make_shared<EtcdKeyHandler>(key_service_.get());
  lease_handler_ = std::make_shared<EtcdLeaseHandler>(lease_service_.get());
  role_handler_ = std::make_shared<EtcdRoleHandler>(role_service_.get());
  user_handler_ = std::make_shared<EtcdUserHandler>(user_service_.get());
  watcher_handler_ = std::make_shared<EtcdWatcherHandler>(watcher_service_.get());
  return {};
}

void EtcdInitializer::SetUserService(std::shared_ptr<core::notification::UserService> users) {
  if (watcher_service_) watcher_service_->SetUserService(std::move(users));
}

void EtcdInitializer::RegisterHandlers(common::VornStrictHandler& composite) {
  if (!key_handler_) return;
  composite.etcd_key_handler = key_handler_;
  composite.etcd_lease_handler = lease_handler_;
  composite.etcd_role_handler = role_handler_;
  composite.etcd_user_handler = user_handler_;
  composite.etcd_watcher_handler = watcher_handler_;
}

}  // namespace vorn::etcd
