#include "internal/core/brokers/etcd/service/key_service.hpp"

#include <cmath>
#include <map>

#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::etcd {
namespace {

Result<models::EtcdKey> WithTtl(client::Client& c, const client::KeyValue& kv,
                                std::stop_token stop) {
  models::EtcdKey out;
  out.key = kv.key;
  out.value = kv.value;
  out.byte_size = static_cast<int64_t>(kv.value.size());
  if (!utf8::Valid(kv.value)) out.binary = true;
  int64_t ttl = 0;
  if (kv.lease != 0) {
    VORN_ASSIGN_OR_RETURN(auto info, c.LeaseTimeToLive(kv.lease, false, stop));
    ttl = info.ttl;
  }
  out.ttl = ttl;
  return out;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

Page PageOf(std::optional<int64_t> page, std::optional<int64_t> size) {
  Page p;
  p.page = std::max<int64_t>(1, page.value_or(1));
  p.size = size.value_or(0) < 1 ? kDefaultPageSize : *size;
  return p;
}

Slice SliceOf(const Page& p, size_t count) {
  Slice s;
  s.page_count =
      static_cast<int64_t>(std::ceil(static_cast<double>(count) / static_cast<double>(p.size)));
  const uint64_t start = static_cast<uint64_t>(p.size) * static_cast<uint64_t>(p.page - 1);
  if (start < count) {
    s.begin = static_cast<size_t>(start);
    s.end = static_cast<size_t>(std::min<uint64_t>(count, start + static_cast<uint64_t>(p.size)));
  }
  return s;
}

Result<std::pair<std::vector<models::EtcdKey>, int64_t>> KeyService::GetKeyValues(
    std::string_view broker_name, const KeyListParams& params) const {
  VORN_ASSIGN_OR_RETURN(auto broker, brokers_->GetStoredBrokerByName(broker_name));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  const std::stop_token stop = brokers_->Context();
  // Sorted by key bytes, each key once.
  std::map<std::string, client::KeyValue> found;
  auto all = c->Range(std::string(1, '\0'), std::string(1, '\0'), stop);
  if (all) {
    for (auto& kv : all->kvs) found[kv.key] = std::move(kv);
  } else if (all.error().FindCode() != client::kPermissionDenied) {
    return Fail(all.error());
  } else {
    // A user that may not read the whole key space lists what its roles may read.
    VORN_ASSIGN_OR_RETURN(auto roles, c->UserGet(broker->username, stop));
    for (const auto& role : roles) {
      VORN_ASSIGN_OR_RETURN(auto perms, c->RoleGet(role, stop));
      for (const auto& perm : perms) {
        if (perm.type == client::kWrite) continue;
        VORN_ASSIGN_OR_RETURN(auto part, c->Range(perm.key, perm.range_end, stop));
        for (auto& kv : part.kvs) found[kv.key] = std::move(kv);
      }
    }
  }
  const std::string search = params.search.value_or("");
  const bool show_watchers = params.show_watchers.value_or(false);
  std::vector<const client::KeyValue*> kept;
  for (const auto& [key, kv] : found) {
    if (!search.empty() && !Contains(kv.key, search) && !Contains(kv.value, search)) continue;
    if (!show_watchers && kv.key.starts_with(kWatcherRecordsPrefix)) continue;
    kept.push_back(&kv);
  }
  const Slice s = SliceOf(PageOf(params.page, params.limit), kept.size());
  std::vector<models::EtcdKey> out;
  for (size_t i = s.begin; i < s.end; ++i) {
    VORN_ASSIGN_OR_RETURN(auto k, WithTtl(*c, *kept[i], c->Lifetime()));
    out.push_back(std::move(k));
  }
  return std::make_pair(std::move(out), s.page_count);
}

Result<models::EtcdKey> KeyService::GetKeyValue(std::string_view broker_name,
                                                std::string_view key_name) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(auto r, c->Range(key_name, {}, brokers_->Context()));
  if (r.count > 0 && !r.kvs.empty()) return WithTtl(*c, r.kvs.front(), c->Lifetime());
  return Failf("etcd key {} does not exist", key_name);
}

Result<models::EtcdKey> KeyService::Write(std::string_view broker_name, const models::EtcdKey& key,
                                          bool must_exist) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(auto r, c->Range(key.key, {}, c->Lifetime()));
  const bool exists = r.count > 0;
  if (must_exist && !exists) return Failf("etcd key {} does not exist", key.key);
  if (!must_exist && exists) return Failf("etcd key {} already exists", key.key);
  int64_t lease = 0;
  if (key.ttl && *key.ttl > 0) {
    VORN_ASSIGN_OR_RETURN(lease, c->LeaseGrant(*key.ttl, c->Lifetime()));
  }
  VORN_TRY(c->Put(key.key, key.value.value_or(""), lease, false, brokers_->Context()));
  return key;
}

Result<models::EtcdKey> KeyService::CreateKeyValue(std::string_view broker_name,
                                                   const models::EtcdKey& key) const {
  return Write(broker_name, key, false);
}

Result<models::EtcdKey> KeyService::UpdateKeyValue(std::string_view broker_name,
                                                   const models::EtcdKey& key) const {
  return Write(broker_name, key, true);
}

Status KeyService::DeleteKeyValue(std::string_view broker_name, std::string_view key_name) const {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  return c->DeleteRange(key_name, {}, brokers_->Context());
}

Status KeyService::DeleteKeyValues(std::string_view broker_name,
                                   const std::optional<std::vector<std::string>>& names) const {
  if (!names) return {};
  for (const auto& n : *names) VORN_TRY(DeleteKeyValue(broker_name, n));
  return {};
}

Result<std::vector<client::KeyValue>> KeyService::GetKeyValuesByPrefix(
    std::string_view broker_name, std::string_view prefix) const {
  if (prefix.empty()) return Fail("a key prefix must not be empty");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->ClientOf(broker_name));
  VORN_ASSIGN_OR_RETURN(auto r,
                        c->Range(prefix, client::PrefixRangeEnd(prefix), brokers_->Context()));
  return std::move(r.kvs);
}

}  // namespace vorn::etcd
