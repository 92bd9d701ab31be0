// The etcd operations of the composite strict handler: each method passes the request's values to
// one service operation and answers its result.
#pragma once

#include "internal/common/etcd_slots.gen.hpp"

namespace vorn::etcd {

class KeyService;
class LeaseService;
class RoleService;
class UserService;
class PersonalWatcherService;

class EtcdKeyHandler final : public common::EtcdKeyStrictHandler {
 public:
  explicit EtcdKeyHandler(const KeyService* keys) : key_service_(keys) {}
  api::Reply<api::CreateKeyValueResponseObject> CreateKeyValue(
      const api::CallContext& ctx, api::CreateKeyValueRequestObject request) override;
  api::Reply<api::DeleteKeyValueResponseObject> DeleteKeyValue(
      const api::CallContext& ctx, api::DeleteKeyValueRequestObject request) override;
  api::Reply<api::DeleteKeyValuesResponseObject> DeleteKeyValues(
      const api::CallContext& ctx, api::DeleteKeyValuesRequestObject request) override;
  api::Reply<api::GetKeyValueResponseObject> GetKeyValue(
      const api::CallContext& ctx, api::GetKeyValueRequestObject request) override;
  api::Reply<api::GetKeyValuesResponseObject> GetKeyValues(
      const api::CallContext& ctx, api::GetKeyValuesRequestObject request) override;
  api::Reply<api::UpdateKeyValueResponseObject> UpdateKeyValue(
      const api::CallContext& ctx, api::UpdateKeyValueRequestObject request) override;

 private:
  const KeyService* key_service_;
};

class EtcdLeaseHandler final : public common::EtcdLeaseStrictHandler {
 public:
  explicit EtcdLeaseHandler(const LeaseService* leases) : lease_service_(leases) {}
  api::Reply<api::CreateLeaseResponseObject> CreateLease(
      const api::CallContext& ctx, api::CreateLeaseRequestObject request) override;
  api::Reply<api::DeleteLeasesResponseObject> DeleteLeases(
      const api::CallContext& ctx, api::DeleteLeasesRequestObject request) override;
  api::Reply<api::GetLeasesResponseObject> GetLeases(const api::CallContext& ctx,
                                                     api::GetLeasesRequestObject request) override;
  api::Reply<api::KeepAliveLeaseResponseObject> KeepAliveLease(
      const api::CallContext& ctx, api::KeepAliveLeaseRequestObject request) override;

 private:
  const LeaseService* lease_service_;
};

class EtcdRoleHandler final : public common::EtcdRoleStrictHandler {
 public:
  explicit EtcdRoleHandler(const RoleService* roles) : role_service_(roles) {}
  api::Reply<api::CreateRoleResponseObject> CreateRole(
      const api::CallContext& ctx, api::CreateRoleRequestObject request) override;
  api::Reply<api::DeleteRoleResponseObject> DeleteRole(
      const api::CallContext& ctx, api::DeleteRoleRequestObject request) override;
  api::Reply<api::DeleteRolesResponseObject> DeleteRoles(
      const api::CallContext& ctx, api::DeleteRolesRequestObject request) override;
  api::Reply<api::GetRoleResponseObject> GetRole(const api::CallContext& ctx,
                                                 api::GetRoleRequestObject request) override;
  api::Reply<api::GetRolesResponseObject> GetRoles(const api::CallContext& ctx,
                                                   api::GetRolesRequestObject request) override;
  api::Reply<api::UpdateRoleResponseObject> UpdateRole(
      const api::CallContext& ctx, api::UpdateRoleRequestObject request) override;

 private:
  const RoleService* role_service_;
};

class EtcdUserHandler final : public common::EtcdUserStrictHandler {
 public:
  explicit EtcdUserHandler(const UserService* users) : user_service_(users) {}
  api::Reply<api::AddEtcdUserResponseObject> AddEtcdUser(
      const api::CallContext& ctx, api::AddEtcdUserRequestObject request) override;
  api::Reply<api::DeleteEtcdUserResponseObject> DeleteEtcdUser(
      const api::CallContext& ctx, api::DeleteEtcdUserRequestObject request) override;
  api::Reply<api::DeleteEtcdUsersResponseObject> DeleteEtcdUsers(
      const api::CallContext& ctx, api::DeleteEtcdUsersRequestObject request) override;
  api::Reply<api::GetEtcdUsersResponseObject> GetEtcdUsers(
      const api::CallContext& ctx, api::GetEtcdUsersRequestObject request) override;
  api::Reply<api::UpdateEtcdUserResponseObject> UpdateEtcdUser(
      const api::CallContext& ctx, api::UpdateEtcdUserRequestObject request) override;

 private:
  const UserService* user_service_;
};

class EtcdWatcherHandler final : public common::EtcdWatcherStrictHandler {
 public:
  explicit EtcdWatcherHandler(PersonalWatcherService* watchers) : watcher_service_(watchers) {}
  api::Reply<api::CreateWatcherResponseObject> CreateWatcher(
      const api::CallContext& ctx, api::CreateWatcherRequestObject request) override;
  api::Reply<api::DeleteWatcherResponseObject> DeleteWatcher(
      const api::CallContext& ctx, api::DeleteWatcherRequestObject request) override;
  api::Reply<api::DeleteWatchersResponseObject> DeleteWatchers(
      const api::CallContext& ctx, api::DeleteWatchersRequestObject request) override;
  api::Reply<api::GetWatcherResponseObject> GetWatcher(
      const api::CallContext& ctx, api::GetWatcherRequestObject request) override;
  api::Reply<api::GetWatchersResponseObject> GetWatchers(
      const api::CallContext& ctx, api::GetWatchersRequestObject request) override;
  api::Reply<api::UpdateWatcherResponseObject> UpdateWatcher(
      const api::CallContext& ctx, api::UpdateWatcherRequestObject request) override;

 private:
  PersonalWatcherService* watcher_service_;
};

}  // namespace vorn::etcd
