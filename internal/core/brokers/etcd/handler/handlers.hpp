// The etcd operations of the composite strict handler: each method passes the request's values to
// one service operation and answers its result.
#pragma once

#include "internal/common/etcd_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::etcd {

class KeyService;
class LeaseService;
class RoleService;
class UserService;
class PersonalWatcherService;

class EtcdKeyHandler final : public common::EtcdKeyStrictHandler {
 public:
  explicit EtcdKeyHandler(const KeyService* keys) : key_service_(keys) {}
  VORN_STRICT_OPERATION(CreateKeyValue);
  VORN_STRICT_OPERATION(DeleteKeyValue);
  VORN_STRICT_OPERATION(DeleteKeyValues);
  VORN_STRICT_OPERATION(GetKeyValue);
  VORN_STRICT_OPERATION(GetKeyValues);
  VORN_STRICT_OPERATION(UpdateKeyValue);

 private:
  const KeyService* key_service_;
};

class EtcdLeaseHandler final : public common::EtcdLeaseStrictHandler {
 public:
  explicit EtcdLeaseHandler(const LeaseService* leases) : lease_service_(leases) {}
  VORN_STRICT_OPERATION(CreateLease);
  VORN_STRICT_OPERATION(DeleteLeases);
  VORN_STRICT_OPERATION(GetLeases);
  VORN_STRICT_OPERATION(KeepAliveLease);

 private:
  const LeaseService* lease_service_;
};

class EtcdRoleHandler final : public common::EtcdRoleStrictHandler {
 public:
  explicit EtcdRoleHandler(const RoleService* roles) : role_service_(roles) {}
  VORN_STRICT_OPERATION(CreateRole);
  VORN_STRICT_OPERATION(DeleteRole);
  VORN_STRICT_OPERATION(DeleteRoles);
  VORN_STRICT_OPERATION(GetRole);
  VORN_STRICT_OPERATION(GetRoles);
  VORN_STRICT_OPERATION(UpdateRole);

 private:
  const RoleService* role_service_;
};

class EtcdUserHandler final : public common::EtcdUserStrictHandler {
 public:
  explicit EtcdUserHandler(const UserService* users) : user_service_(users) {}
  VORN_STRICT_OPERATION(AddEtcdUser);
  VORN_STRICT_OPERATION(DeleteEtcdUser);
  VORN_STRICT_OPERATION(DeleteEtcdUsers);
  VORN_STRICT_OPERATION(GetEtcdUsers);
  VORN_STRICT_OPERATION(UpdateEtcdUser);

 private:
  const UserService* user_service_;
};

class EtcdWatcherHandler final : public common::EtcdWatcherStrictHandler {
 public:
  explicit EtcdWatcherHandler(PersonalWatcherService* watchers) : watcher_service_(watchers) {}
  VORN_STRICT_OPERATION(CreateWatcher);
  VORN_STRICT_OPERATION(DeleteWatcher);
  VORN_STRICT_OPERATION(DeleteWatchers);
  VORN_STRICT_OPERATION(GetWatcher);
  VORN_STRICT_OPERATION(GetWatchers);
  VORN_STRICT_OPERATION(UpdateWatcher);

 private:
  PersonalWatcherService* watcher_service_;
};

}  // namespace vorn::etcd
