// The etcd area's context initializer: builds the client cache, the broker store, the key, lease,
// role and user services, the adapter, the statistics probe and the five handlers once at
// start-up, and puts the handlers into the composite's etcd slots. The adapter and the probe it
// built are what the kind's descriptor hands the broker registry (kind.cpp).
#pragma once

#include <memory>
#include <stop_token>

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/area_fwd.hpp"

namespace vorn::etcd {

class AdapterService;
class BrokerService;
class ClientService;
class KeyService;
class LeaseService;
class RoleService;
class StatisticBuilder;
class UserService;
class PersonalWatcherService;
class EtcdKeyHandler;
class EtcdLeaseHandler;
class EtcdRoleHandler;
class EtcdUserHandler;
class EtcdWatcherHandler;

class EtcdInitializer final : public common::VornContextInitializer {
 public:
  EtcdInitializer();
  ~EtcdInitializer() override;

  Status Initialize(std::stop_token ctx, log::Logger& logger,
                    const common::ContextInitializers& all) override;
  void RegisterHandlers(common::VornStrictHandler& composite) override;

  std::shared_ptr<AdapterService> Adapter() const { return adapter_; }
  std::shared_ptr<StatisticBuilder> Statistics() const { return statistic_builder_; }
  ClientService* Clients() const { return client_service_.get(); }
  PersonalWatcherService* Watchers() const { return watcher_service_.get(); }
  // The workspace users, set by start-up once every initializer ran.
  void SetUserService(std::shared_ptr<core::notification::UserService> users);

 private:
  std::unique_ptr<ClientService> client_service_;
  std::unique_ptr<BrokerService> broker_service_;
  std::unique_ptr<KeyService> key_service_;
  std::unique_ptr<LeaseService> lease_service_;
  std::unique_ptr<RoleService> role_service_;
  std::unique_ptr<UserService> user_service_;
  std::unique_ptr<PersonalWatcherService> watcher_service_;
  std::shared_ptr<AdapterService> adapter_;
  std::shared_ptr<StatisticBuilder> statistic_builder_;
  std::shared_ptr<core::notification::Service> notifications_;
  std::shared_ptr<EtcdKeyHandler> key_handler_;
  std::shared_ptr<EtcdLeaseHandler> lease_handler_;
  std::shared_ptr<EtcdRoleHandler> role_handler_;
  std::shared_ptr<EtcdUserHandler> user_handler_;
  std::shared_ptr<EtcdWatcherHandler> watcher_handler_;
};

}  // namespace vorn::etcd
