// The leases, authentication roles and authentication users of an etcd cluster. None keeps state
// of its own: each request works on the cluster through the broker's cached client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "pkg/models/etcd.gen.hpp"

namespace vorn::etcd {

class BrokerService;
class ClientService;

struct LeaseListParams {
  std::optional<int64_t> page;
  std::optional<int64_t> per_page;
  std::optional<std::string> search;
  std::optional<std::string> id_order;
};

struct NameListParams {
  std::optional<int64_t> page;
  std::optional<int64_t> per_page;
  std::optional<std::string> search;
  std::optional<std::string> name_order;  // users only: "ASC" (or absent) ascending
};

template <class T>
using NamedPage = std::pair<std::optional<std::vector<T>>, int64_t>;

class LeaseService {
 public:
  LeaseService(BrokerService* brokers, ClientService* clients)
      : brokers_(brokers), clients_(clients) {}
  // Grants the lease and attaches the keys named; the lease as granted (its id, time to live and
  // those keys). A key that cannot take it (one that does not exist) fails the creation and the
  // lease is revoked again.
  Result<models::EtcdLeaseInfo> CreateLease(std::string_view broker_name,
                                            const models::EtcdLeaseCreate& lease) const;
  Result<std::pair<std::vector<models::EtcdLeaseInfo>, int64_t>> GetLeases(
      std::string_view broker_name, const LeaseListParams& params) const;
  // Renews the lease now, then again every third of its time to live while the broker's client
  // lives (on the area's pump task).
  Status KeepAliveLease(std::string_view broker_name, int64_t lease_id) const;
  Status DeleteLeases(std::string_view broker_name, const std::optional<std::vector<int64_t>>& ids,
                      std::optional<bool> keep_keys) const;

 private:
  BrokerService* brokers_;
  ClientService* clients_;
};

class RoleService {
 public:
  explicit RoleService(BrokerService* brokers) : brokers_(brokers) {}
  Result<models::EtcdRole> CreateRole(std::string_view broker_name,
                                      const models::EtcdRole& role) const;
  Result<models::EtcdRole> GetRole(std::string_view broker_name, std::string_view name) const;
  // Names sorted by bytes before paging; "items" absent when the page holds none.
  Result<NamedPage<models::EtcdRole>> GetRoles(std::string_view broker_name,
                                               const NameListParams& params) const;
  Result<models::EtcdRole> UpdateRole(std::string_view broker_name,
                                      const models::EtcdRole& role) const;
  Status DeleteRole(std::string_view broker_name, std::string_view name) const;
  Status DeleteRoles(std::string_view broker_name,
                     const std::optional<std::vector<std::string>>& names) const;

 private:
  BrokerService* brokers_;
};

class UserService {
 public:
  explicit UserService(BrokerService* brokers) : brokers_(brokers) {}
  Status AddEtcdUser(std::string_view broker_name, const models::UpdateEtcdUser& user) const;
  Result<NamedPage<models::EtcdUserInfo>> GetEtcdUsers(std::string_view broker_name,
                                                       const NameListParams& params) const;
  // "root" is refused when the update would delete and add it again; a failed add restores the
  // user with its roles.
  Status UpdateEtcdUser(std::string_view broker_name, const models::UpdateEtcdUser& user) const;
  Status DeleteEtcdUsers(std::string_view broker_name,
                         const std::optional<std::vector<std::string>>& names) const;

 private:
  BrokerService* brokers_;
};

}  // namespace vorn::etcd
