#include "internal/core/brokers/etcd/handler/handlers.hpp"

#include "internal/core/brokers/etcd/service/cluster_services.hpp"
#include "internal/core/brokers/etcd/service/key_service.hpp"
#include "internal/core/brokers/etcd/service/watcher_service.hpp"

namespace vorn::etcd {
namespace {

const Error kNoBody("the request has no body");

std::optional<std::string> TextOf(const std::optional<models::SortOrder>& o) {
  if (!o) return std::nullopt;
  return o->str();
}

}  // namespace

// Keys --------------------------------------------------------------------------------------------

api::Reply<api::CreateKeyValueResponseObject> EtcdKeyHandler::CreateKeyValue(
    const api::CallContext&, api::CreateKeyValueRequestObject request) {
  if (!request.body) return kNoBody;
  auto key = key_service_->CreateKeyValue(request.broker_name, *request.body);
  if (!key) return key.error();
  return api::CreateKeyValue200JSONResponse(std::move(*key));
}

api::Reply<api::DeleteKeyValueResponseObject> EtcdKeyHandler::DeleteKeyValue(
    const api::CallContext&, api::DeleteKeyValueRequestObject request) {
  if (auto st = key_service_->DeleteKeyValue(request.broker_name, request.key_name); !st) {
    return st.error();
  }
  return api::DeleteKeyValue200Response{};
}

api::Reply<api::DeleteKeyValuesResponseObject> EtcdKeyHandler::DeleteKeyValues(
    const api::CallContext&, api::DeleteKeyValuesRequestObject request) {
  if (auto st = key_service_->DeleteKeyValues(request.broker_name, request.body); !st) {
    return st.error();
  }
  return api::DeleteKeyValues200Response{};
}

api::Reply<api::GetKeyValueResponseObject> EtcdKeyHandler::GetKeyValue(
    const api::CallContext&, api::GetKeyValueRequestObject request) {
  auto key = key_service_->GetKeyValue(request.broker_name, request.key_name);
  if (!key) return key.error();
  return api::GetKeyValue200JSONResponse(std::move(*key));
}

api::Reply<api::GetKeyValuesResponseObject> EtcdKeyHandler::GetKeyValues(
    const api::CallContext&, api::GetKeyValuesRequestObject request) {
  const auto& p = request.params;
  auto page =
      key_service_->GetKeyValues(request.broker_name, {p.page, p.limit, p.search, p.show_watchers});
  if (!page) return page.error();
  api::GetKeyValues200JSONResponse out;
  out.items = std::move(page->first);
  out.page_count = page->second;
  return out;
}

api::Reply<api::UpdateKeyValueResponseObject> EtcdKeyHandler::UpdateKeyValue(
    const api::CallContext&, api::UpdateKeyValueRequestObject request) {
  if (!request.body) return kNoBody;
  auto key = key_service_->UpdateKeyValue(request.broker_name, *request.body);
  if (!key) return key.error();
  return api::UpdateKeyValue200JSONResponse(std::move(*key));
}

// Leases ------------------------------------------------------------------------------------------

api::Reply<api::CreateLeaseResponseObject> EtcdLeaseHandler::CreateLease(
    const api::CallContext&, api::CreateLeaseRequestObject request) {
  if (!request.body) return kNoBody;
  auto lease = lease_service_->CreateLease(request.broker_name, *request.body);
  if (!lease) return lease.error();
  return api::CreateLease200JSONResponse(std::move(*lease));
}

api::Reply<api::DeleteLeasesResponseObject> EtcdLeaseHandler::DeleteLeases(
    const api::CallContext&, api::DeleteLeasesRequestObject request) {
  if (auto st =
          lease_service_->DeleteLeases(request.broker_name, request.body, request.params.keep_keys);
      !st) {
    return st.error();
  }
  return api::DeleteLeases200Response{};
}

api::Reply<api::GetLeasesResponseObject> EtcdLeaseHandler::GetLeases(
    const api::CallContext&, api::GetLeasesRequestObject request) {
  const auto& p = request.params;
  auto page = lease_service_->GetLeases(request.broker_name,
                                        {p.page, p.per_page, p.search, TextOf(p.id_order)});
  if (!page) return page.error();
  api::GetLeases200JSONResponse out;
  out.leases = std::move(page->first);
  out.page_count = page->second;
  return out;
}

api::Reply<api::KeepAliveLeaseResponseObject> EtcdLeaseHandler::KeepAliveLease(
    const api::CallContext&, api::KeepAliveLeaseRequestObject request) {
  if (auto st = lease_service_->KeepAliveLease(request.broker_name, request.lease_id); !st) {
    return st.error();
  }
  return api::KeepAliveLease200Response{};
}

// Roles -------------------------------------------------------------------------------------------

api::Reply<api::CreateRoleResponseObject> EtcdRoleHandler::CreateRole(
    const api::CallContext&, api::CreateRoleRequestObject request) {
  if (!request.body) return kNoBody;
  auto role = role_service_->CreateRole(request.broker_name, *request.body);
  if (!role) return role.error();
  return api::CreateRole200JSONResponse(std::move(*role));
}

api::Reply<api::DeleteRoleResponseObject> EtcdRoleHandler::DeleteRole(
    const api::CallContext&, api::DeleteRoleRequestObject request) {
  if (auto st = role_service_->DeleteRole(request.broker_name, request.role_name); !st) {
    return st.error();
  }
  return api::DeleteRole200Response{};
}

api::Reply<api::DeleteRolesResponseObject> EtcdRoleHandler::DeleteRoles(
    const api::CallContext&, api::DeleteRolesRequestObject request) {
  if (auto st = role_service_->DeleteRoles(request.broker_name, request.body); !st) {
    return st.error();
  }
  return api::DeleteRoles200Response{};
}

api::Reply<api::GetRoleResponseObject> EtcdRoleHandler::GetRole(const api::CallContext&,
                                                                api::GetRoleRequestObject request) {
  auto role = role_service_->GetRole(request.broker_name, request.role_name);
  if (!role) return role.error();
  return api::GetRole200JSONResponse(std::move(*role));
}

api::Reply<api::GetRolesResponseObject> EtcdRoleHandler::GetRoles(
    const api::CallContext&, api::GetRolesRequestObject request) {
  const auto& p = request.params;
  auto page = role_service_->GetRoles(request.broker_name, {p.page, p.limit, p.search, {}});
  if (!page) return page.error();
  api::GetRoles200JSONResponse out;
  out.items = std::move(page->first);
  out.page_count = page->second;
  return out;
}

api::Reply<api::UpdateRoleResponseObject> EtcdRoleHandler::UpdateRole(
    const api::CallContext&, api::UpdateRoleRequestObject request) {
  if (!request.body) return kNoBody;
  auto role = role_service_->UpdateRole(request.broker_name, *request.body);
  if (!role) return role.error();
  return api::UpdateRole200JSONResponse(std::move(*role));
}

// Users -------------------------------------------------------------------------------------------

api::Reply<api::AddEtcdUserResponseObject> EtcdUserHandler::AddEtcdUser(
    const api::CallContext&, api::AddEtcdUserRequestObject request) {
  if (!request.body) return kNoBody;
  if (auto st = user_service_->AddEtcdUser(request.broker_name, *request.body); !st) {
    return st.error();
  }
  return api::AddEtcdUser200Response{};
}

api::Reply<api::DeleteEtcdUserResponseObject> EtcdUserHandler::DeleteEtcdUser(
    const api::CallContext&, api::DeleteEtcdUserRequestObject request) {
  if (auto st = user_service_->DeleteEtcdUsers(request.broker_name,
                                               std::vector<std::string>{request.user_name});
      !st) {
    return st.error();
  }
  return api::DeleteEtcdUser200Response{};
}

api::Reply<api::DeleteEtcdUsersResponseObject> EtcdUserHandler::DeleteEtcdUsers(
    const api::CallContext&, api::DeleteEtcdUsersRequestObject request) {
  if (auto st = user_service_->DeleteEtcdUsers(request.broker_name, request.body); !st) {
    return st.error();
  }
  return api::DeleteEtcdUsers200Response{};
}

api::Reply<api::GetEtcdUsersResponseObject> EtcdUserHandler::GetEtcdUsers(
    const api::CallContext&, api::GetEtcdUsersRequestObject request) {
  const auto& p = request.params;
  auto page = user_service_->GetEtcdUsers(request.broker_name,
                                          {p.page, p.per_page, p.search, TextOf(p.name_order)});
  if (!page) return page.error();
  api::GetEtcdUsers200JSONResponse out;
  out.items = std::move(page->first);
  out.page_count = page->second;
  return out;
}

api::Reply<api::UpdateEtcdUserResponseObject> EtcdUserHandler::UpdateEtcdUser(
    const api::CallContext&, api::UpdateEtcdUserRequestObject request) {
  if (!request.body) return kNoBody;
  if (auto st = user_service_->UpdateEtcdUser(request.broker_name, *request.body); !st) {
    return st.error();
  }
  return api::UpdateEtcdUser200Response{};
}

// Watchers ----------------------------------------------------------------------------------------

api::Reply<api::CreateWatcherResponseObject> EtcdWatcherHandler::CreateWatcher(
    const api::CallContext&, api::CreateWatcherRequestObject request) {
  if (!request.body) return kNoBody;
  auto w = watcher_service_->CreateWatcher(request.broker_name, *request.body);
  if (!w) return w.error();
  return api::CreateWatcher200JSONResponse(std::move(*w));
}

api::Reply<api::DeleteWatcherResponseObject> EtcdWatcherHandler::DeleteWatcher(
    const api::CallContext&, api::DeleteWatcherRequestObject request) {
  if (auto st = watcher_service_->DeleteWatcher(request.broker_name, request.watcher_name); !st) {
    return st.error();
  }
  return api::DeleteWatcher200Response{};
}

api::Reply<api::DeleteWatchersResponseObject> EtcdWatcherHandler::DeleteWatchers(
    const api::CallContext&, api::DeleteWatchersRequestObject request) {
  if (auto st = watcher_service_->DeleteWatchers(request.broker_name, request.body); !st) {
    return st.error();
  }
  return api::DeleteWatchers200Response{};
}

api::Reply<api::GetWatcherResponseObject> EtcdWatcherHandler::GetWatcher(
    const api::CallContext&, api::GetWatcherRequestObject request) {
  auto w = watcher_service_->GetPersonalWatcher(request.broker_name, request.watcher_name);
  if (!w) return w.error();
  return api::GetWatcher200JSONResponse(std::move(*w));
}

api::Reply<api::GetWatchersResponseObject> EtcdWatcherHandler::GetWatchers(
    const api::CallContext&, api::GetWatchersRequestObject request) {
  const auto& p = request.params;
  auto page =
      watcher_service_->GetPersonalWatchers(request.broker_name, {p.page, p.limit, p.search});
  if (!page) return page.error();
  api::GetWatchers200JSONResponse out;
  out.items = std::move(page->first);
  out.page_count = page->second;
  return out;
}

api::Reply<api::UpdateWatcherResponseObject> EtcdWatcherHandler::UpdateWatcher(
    const api::CallContext&, api::UpdateWatcherRequestObject request) {
  if (!request.body) return kNoBody;
  auto w = watcher_service_->UpdateWatcher(request.broker_name, *request.body);
  if (!w) return w.error();
  return api::UpdateWatcher200JSONResponse(std::move(*w));
}

}  // namespace vorn::etcd
