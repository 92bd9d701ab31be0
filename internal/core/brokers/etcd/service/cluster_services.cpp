#include "internal/core/brokers/etcd/service/cluster_services.hpp"

#include <algorithm>
#include <set>

#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"
#include "internal/core/brokers/etcd/service/key_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::etcd {
namespace {

bool Matches(std::string_view name, const std::optional<std::string>& search) {
  return !search || search->empty() ||
         text::ToLower(name).find(text::ToLower(*search)) != std::string::npos;
}

int PermType(const models::EtcdRolePermission& p) {
  if (p.str() == "WRITE") return client::kWrite;
  if (p.str() == "READWRITE") return client::kReadWrite;
  return client::kRead;
}

std::string_view PermText(int type) {
  return type == client::kWrite ? "WRITE" : type == client::kReadWrite ? "READWRITE" : "READ";
}

Result<client::Permission> PermissionOf(const models::EtcdRoleAccess& a) {
  client::Permission p;
  p.type = PermType(a.permission);
  p.key = a.key;
  if (a.prefix.value_or(false)) {
    if (a.key.empty()) return Fail("a prefix permission needs a key");
    p.range_end = client::PrefixRangeEnd(a.key);
  }
  return p;
}

std::vector<models::EtcdRoleAccess> AccessOf(const std::vector<client::Permission>& perms) {
  std::vector<models::EtcdRoleAccess> out;
  for (const auto& p : perms) {
    models::EtcdRoleAccess a;
    a.key = p.key;
    a.prefix =
        !p.range_end.empty() && !p.key.empty() && p.range_end == client::PrefixRangeEnd(p.key);
    a.permission = models::EtcdRolePermission(std::string(PermText(p.type)));
    out.push_back(std::move(a));
  }
  return out;
}

// "permission on key <key>" for an error, a long key cut to its first 64 bytes.
std::string PermissionLabel(std::string_view key) {
  constexpr size_t kShown = 64;
  if (key.size() <= kShown) return fmt::format("permission on key {:?}", key);
  return fmt::format("permission on key {:?}... ({} bytes)",
                     key.substr(0, utf8::SafeCut(key, kShown)), key.size());
}

// The permissions of the access entries, checked all before any is granted.
Result<std::vector<client::Permission>> PermissionsOf(
    const std::optional<std::vector<models::EtcdRoleAccess>>& access) {
  std::vector<client::Permission> out;
  if (!access) return out;
  for (const auto& a : *access) {
    auto p = PermissionOf(a);
    if (!p) return FailWrap(PermissionLabel(a.key), p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

Status GrantAll(client::Client& c, std::string_view role,
                const std::vector<client::Permission>& perms, std::stop_token stop) {
  for (const auto& p : perms) {
    if (auto st = c.RoleGrantPermission(role, p, stop); !st) {
      return FailWrap(PermissionLabel(p.key), st.error());
    }
  }
  return {};
}

// Every role of `roles` exists in the cluster; else the first that does not is named.
Status CheckRolesExist(client::Client& c, const std::optional<std::vector<std::string>>& roles,
                       std::stop_token stop) {
  if (!roles || roles->empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto known_list, c.RoleList(stop));
  const std::set<std::string> known(known_list.begin(), known_list.end());
  for (const auto& r : *roles) {
    if (known.count(r) == 0) return Failf("role not found: {}", r);
  }
  return {};
}

// The user's roles become exactly `wanted`.
Status SetRoles(client::Client& c, std::string_view user,
                const std::optional<std::vector<std::string>>& wanted_list, bool is_new,
                std::stop_token stop) {
  std::set<std::string> wanted;
  if (wanted_list) wanted.insert(wanted_list->begin(), wanted_list->end());
  std::vector<std::string> current;
  if (!is_new) {
    VORN_ASSIGN_OR_RETURN(current, c.UserGet(user, stop));
  }
  for (const auto& r : current) {
    if (wanted.count(r) == 0) VORN_TRY(c.UserRevokeRole(user, r, stop));
  }
  const std::set<std::string> have(current.begin(), current.end());
  for (const auto& r : wanted) {
    if (have.count(r) == 0) VORN_TRY(c.UserGrantRole(user, r, stop));
  }
  return {};
}

}  // namespace

// Leases ------------------------------------------------------------------------------------------

Result<models::EtcdLeaseInfo> LeaseService::CreateLease(
    std::string_view broker_name, const models::EtcdLeaseCreate& lease) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_ASSIGN_OR_RETURN(int64_t id, c->LeaseGrant(lease.ttl, stop));
  models::EtcdLeaseInfo out;
  out.id = id;
  out.granted_ttl = lease.ttl;
  out.ttl = lease.ttl;
  out.keys.emplace();
  std::vector<std::string> names;
  for (const auto& k : lease.keys.value_or(std::vector<models::EtcdKeyShortInfo>{})) {
    if (!k.key_name) continue;
    names.push_back(*k.key_name);
    out.keys->push_back(k);
  }
  if (names.empty()) return out;
  // All keys take the lease or none does (revoking a lease deletes the keys it holds, so a lease
  // half attached could not be taken back).
  auto attached = c->AttachLease(names, id, stop);
  if (attached && *attached) return out;
  Error failed = attached ? Error("no key was given the lease") : attached.error();
  if (attached) {
    for (const std::string& n : names) {
      auto found = c->Range(n, {}, stop);
      if (found && found->count == 0) {
        failed = Error("key " + n + " does not exist");
        break;
      }
    }
  }
  if (auto revoked = c->LeaseRevoke(id, stop); !revoked) {
    return FailWrap(failed.Text() + "; the lease stays until its time to live ends",
                    revoked.error());
  }
  return tl::unexpected(failed);
}

Result<std::pair<std::vector<models::EtcdLeaseInfo>, int64_t>> LeaseService::GetLeases(
    std::string_view broker_name, const LeaseListParams& params) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_ASSIGN_OR_RETURN(auto ids, c->LeaseLeases(stop));
  std::vector<int64_t> kept;
  const std::string search = text::ToLower(params.search.value_or(""));
  for (int64_t id : ids) {
    if (search.empty() || std::to_string(id).find(search) != std::string::npos) kept.push_back(id);
  }
  if (params.id_order.value_or("") == "ASC") {
    std::sort(kept.begin(), kept.end());
  } else {
    std::sort(kept.begin(), kept.end(), std::greater<>());
  }
  const Slice s = SliceOf(etcd::PageOf(params.page, params.per_page), kept.size());
  std::vector<models::EtcdLeaseInfo> out;
  for (size_t i = s.begin; i < s.end; ++i) {
    VORN_ASSIGN_OR_RETURN(auto info, c->LeaseTimeToLive(kept[i], true, stop));
    models::EtcdLeaseInfo l;
    l.id = info.id;
    l.ttl = info.ttl;
    l.granted_ttl = info.granted_ttl;
    l.keys.emplace();
    for (auto& k : info.keys) {
      models::EtcdKeyShortInfo ki;
      ki.key_name = std::move(k);
      l.keys->push_back(std::move(ki));
    }
    out.push_back(std::move(l));
  }
  return std::make_pair(std::move(out), s.page_count);
}

Status LeaseService::KeepAliveLease(std::string_view broker_name, int64_t lease_id) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(int64_t ttl, c->LeaseKeepAliveOnce(lease_id, brokers_->Context()));
  if (ttl <= 0) return Fail("etcdserver: requested lease not found");
  const auto every = std::chrono::milliseconds(std::max<int64_t>(500, ttl * 1000 / 3));
  std::weak_ptr<client::Client> weak = c;
  clients_->Pump().Every(every, c->Lifetime(), [weak, lease_id]() {
    auto live = weak.lock();
    if (!live || live->Closed()) return false;
    auto renewed = live->LeaseKeepAliveOnce(lease_id, live->Lifetime());
    // A lease the cluster no longer has stops its renewal; a failed renewal is tried again.
    return !renewed || *renewed > 0;
  });
  return {};
}

Status LeaseService::DeleteLeases(std::string_view broker_name,
                                  const std::optional<std::vector<int64_t>>& ids,
                                  std::optional<bool> keep_keys) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  if (!ids) return {};
  const auto stop = brokers_->Context();
  if (keep_keys.value_or(false)) {
    for (int64_t id : *ids) {
      VORN_ASSIGN_OR_RETURN(auto info, c->LeaseTimeToLive(id, true, c->Lifetime()));
      for (const auto& k : info.keys) VORN_TRY(c->Put(k, "", 0, true, c->Lifetime()));
    }
  }
  for (int64_t id : *ids) VORN_TRY(c->LeaseRevoke(id, stop));
  return {};
}

// Roles -------------------------------------------------------------------------------------------

Result<models::EtcdRole> RoleService::CreateRole(std::string_view broker_name,
                                                 const models::EtcdRole& role) const {
  VORN_ASSIGN_OR_RETURN(auto perms, PermissionsOf(role.access));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_TRY(c->RoleAdd(role.name, stop));
  if (auto granted = GrantAll(*c, role.name, perms, stop); !granted) {
    // A role is made whole or not at all.
    (void)c->RoleDelete(role.name, c->Lifetime());
    return Fail(granted.error());
  }
  return role;
}

Result<models::EtcdRole> RoleService::GetRole(std::string_view broker_name,
                                              std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(auto perms, c->RoleGet(name, brokers_->Context()));
  models::EtcdRole r;
  r.name = std::string(name);
  r.access = AccessOf(perms);
  return r;
}

Result<NamedPage<models::EtcdRole>> RoleService::GetRoles(std::string_view broker_name,
                                                          const NameListParams& params) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_ASSIGN_OR_RETURN(auto names, c->RoleList(stop));
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept;
  for (auto& n : names) {
    if (Matches(n, params.search)) kept.push_back(std::move(n));
  }
  const Slice s = SliceOf(etcd::PageOf(params.page, params.per_page), kept.size());
  std::vector<models::EtcdRole> out;
  for (size_t i = s.begin; i < s.end; ++i) {
    auto perms = c->RoleGet(kept[i], stop);
    if (!perms) {
      if (perms.error().FindCode() == client::kFailedPrecondition) continue;
      return Fail(perms.error());
    }
    models::EtcdRole r;
    r.name = kept[i];
    r.access = AccessOf(*perms);
    out.push_back(std::move(r));
  }
  NamedPage<models::EtcdRole> page;
  if (!out.empty()) page.first = std::move(out);
  page.second = s.page_count;
  return page;
}

Result<models::EtcdRole> RoleService::UpdateRole(std::string_view broker_name,
                                                 const models::EtcdRole& role) const {
  VORN_ASSIGN_OR_RETURN(auto perms, PermissionsOf(role.access));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_ASSIGN_OR_RETURN(auto stored, c->RoleGet(role.name, stop));
  std::set<std::string> keys;
  for (const auto& p : perms) keys.insert(p.key);
  VORN_TRY(GrantAll(*c, role.name, perms, stop));
  for (const auto& p : AccessOf(stored)) {
    if (keys.count(p.key) != 0) continue;
    const std::string end = p.prefix.value_or(false) ? client::PrefixRangeEnd(p.key) : "";
    (void)c->RoleRevokePermission(role.name, p.key, end, stop);
  }
  return role;
}

Status RoleService::DeleteRole(std::string_view broker_name, std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  return c->RoleDelete(name, brokers_->Context());
}

Status RoleService::DeleteRoles(std::string_view broker_name,
                                const std::optional<std::vector<std::string>>& names) const {
  if (!names) return {};
  for (const auto& n : *names) VORN_TRY(DeleteRole(broker_name, n));
  return {};
}

// Users -------------------------------------------------------------------------------------------

Status UserService::AddEtcdUser(std::string_view broker_name,
                                const models::UpdateEtcdUser& user) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const bool no_password = user.no_password.value_or(false);
  VORN_TRY(CheckRolesExist(*c, user.roles, brokers_->Context()));
  VORN_TRY(c->UserAdd(user.user_name, no_password ? "" : user.password.value_or(""), no_password,
                      brokers_->Context()));
  if (auto roles = SetRoles(*c, user.user_name, user.roles, true, c->Lifetime()); !roles) {
    // A user is made whole or not at all.
    (void)c->UserDelete(user.user_name, c->Lifetime());
    return roles;
  }
  return {};
}

Result<NamedPage<models::EtcdUserInfo>> UserService::GetEtcdUsers(
    std::string_view broker_name, const NameListParams& params) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(auto names, c->UserList(brokers_->Context()));
  std::vector<std::string> kept;
  for (auto& n : names) {
    if (Matches(n, params.search)) kept.push_back(std::move(n));
  }
  if (!params.name_order || *params.name_order == "ASC") {
    std::sort(kept.begin(), kept.end());
  } else {
    std::sort(kept.begin(), kept.end(), std::greater<>());
  }
  const Slice s = SliceOf(etcd::PageOf(params.page, params.per_page), kept.size());
  std::vector<models::EtcdUserInfo> out;
  for (size_t i = s.begin; i < s.end; ++i) {
    auto roles = c->UserGet(kept[i], c->Lifetime());
    if (!roles) {
      if (roles.error().FindCode() == client::kFailedPrecondition) continue;
      return Fail(roles.error());
    }
    models::EtcdUserInfo u;
    u.user_name = kept[i];
    if (!roles->empty()) u.roles = std::move(*roles);
    out.push_back(std::move(u));
  }
  NamedPage<models::EtcdUserInfo> page;
  if (!out.empty()) page.first = std::move(out);
  page.second = s.page_count;
  return page;
}

Status UserService::UpdateEtcdUser(std::string_view broker_name,
                                   const models::UpdateEtcdUser& user) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const auto stop = brokers_->Context();
  VORN_TRY(CheckRolesExist(*c, user.roles, stop));
  if (user.no_password.value_or(false)) {
    // Dropping a password means deleting the user and adding it again.
    if (user.user_name == "root") {
      return Fail("the root user cannot be deleted and added again to drop its password");
    }
    VORN_ASSIGN_OR_RETURN(auto previous_roles, c->UserGet(user.user_name, c->Lifetime()));
    VORN_TRY(c->UserDelete(user.user_name, stop));
    Status added = AddEtcdUser(broker_name, user);
    if (!added) {
      // Back as it was, as far as the cluster lets us know it: its roles, without a password.
      if (c->UserAdd(user.user_name, "", true, stop)) {
        (void)SetRoles(*c, user.user_name, previous_roles, true, c->Lifetime());
      }
    }
    return added;
  }
  VORN_TRY(c->UserChangePassword(user.user_name, user.password.value_or(""), stop));
  return SetRoles(*c, user.user_name, user.roles, false, c->Lifetime());
}

Status UserService::DeleteEtcdUsers(std::string_view broker_name,
                                    const std::optional<std::vector<std::string>>& names) const {
  if (!names || names->empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  for (const auto& n : *names) VORN_TRY(c->UserDelete(n, brokers_->Context()));
  return {};
}

}  // namespace vorn::etcd
