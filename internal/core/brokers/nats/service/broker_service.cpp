/*
 * Opens NATS connections and keeps one per name and address in cache_, guarded by mu_. Named
 * requests go from the store to Connect, which reuses or replaces the cached entry, while
 * verification uses a connection of its own. Review and configuration are read over the named
 * broker's connection. Connections taken out of the cache are retired rather than closed, because
 * other callers may still hold them.
 */
#include "internal/core/brokers/nats/service/broker_service.hpp"

#include <cstdio>

#include "internal/core/brokers/cache_entries.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{10000};
constexpr std::chrono::milliseconds kInfoTimeout{2000};

// Reads a missing or non-number value as 0, and a number by its leading integer, so 1.5 gives 1.
int64_t IntOf(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return 0;
  long long n = 0;
  std::sscanf(v->text().c_str(), "%lld", &n);
  return n;
}

const json::Value* At(const json::Value& v, std::string_view a, std::string_view b) {
  const json::Value* x = v.Find(a);
  return x == nullptr ? nullptr : x->Find(b);
}

}  // namespace

// The login is not part of the key, so a broker whose password alone changed keeps its live cached
// connection until Disconnect.
std::string ConnectionKey(const NatsBroker& broker) { return broker.name + ":" + broker.url; }

int64_t PortOf(const std::string& url) {
  std::string_view u = url;
  if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
  if (auto p = u.find_first_of("/?"); p != std::string_view::npos) u = u.substr(0, p);
  if (auto p = u.rfind('@'); p != std::string_view::npos) u.remove_prefix(p + 1);
  auto colon = u.rfind(':');
  // For "[::1]" the last colon lies inside the brackets, so there is no port; "[::1]:4333" goes on
  // to the parse.
  if (colon == std::string_view::npos || u.find(']', colon) != std::string_view::npos) return 4222;
  int port = 0;
  if (std::sscanf(std::string(u.substr(colon + 1)).c_str(), "%d", &port) != 1) return 4222;
  return port;
}

log::Logger& BrokerService::Log() const { return logger_ != nullptr ? *logger_ : log::L(); }

Result<ConnectionPtr> BrokerService::Connect(std::stop_token ctx, const NatsBroker& broker,
                                             bool ephemeral) {
  const std::string key = ConnectionKey(broker);
  if (!ephemeral) {
    std::lock_guard lk(mu_);
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second->Connected()) return it->second;
  }
  client::ConnectOptions o{.url = broker.url,
                           .name = "vorn-go-" + broker.name,
                           .username = broker.username,
                           .password = broker.password,
                           .timeout = kConnectTimeout,
                           .tls_ca_file = {}};
  // Cancellation is seen only here; Open gets no token, just the ten-second timeout.
  if (ctx.stop_requested()) return Fail(kErrCanceled);
  VORN_ASSIGN_OR_RETURN(ConnectionPtr conn, client::Connection::Open(o));
  if (!ephemeral) {
    ConnectionPtr replaced;
    {
      // The lock is not held while opening, so another caller may have filled the slot meanwhile;
      // whatever is there is replaced, then retired outside the lock.
      std::lock_guard lk(mu_);
      auto& slot = cache_[key];
      replaced = std::move(slot);
      slot = conn;
    }
    if (replaced) replaced->Retire();
  }
  return conn;
}

Result<ConnectionPtr> BrokerService::GetConnectionByName(std::stop_token ctx,
                                                         const std::string& name) {
  VORN_ASSIGN_OR_RETURN(auto broker, storage_->GetBrokerByNameOrError(name));
  return Connect(ctx, *broker, false);
}

Status BrokerService::VerifyBroker(std::stop_token ctx, const NatsBroker& broker, bool /*force*/) {
  Log().Debug("verifying nats broker", {log::F("broker", broker.name)});
  // Ephemeral, so the cache is neither read nor changed and this connection can be closed without
  // disturbing others.
  auto conn = Connect(ctx, broker, true);
  if (!conn) return FailWrap("failed to connect to nats broker", conn.error());
  Status out;
  if (!(*conn)->Connected()) {
    out = Failf("nats connection is not established: {}", (*conn)->StateName());
  }
  (*conn)->Close();
  return out;
}

Result<models::NatsBrokerReviewDto> BrokerService::GetBrokerReview(const std::string& name) {
  VORN_ASSIGN_OR_RETURN(auto conn, GetConnectionByName({}, name));
  auto info = conn->Api({}, "INFO", "");
  if (!info) return FailWrap("failed to get nats account info", info.error());
  const json::Value& a = *info;
  models::NatsBrokerReviewDto r;
  r.name = name;
  r.memory = IntOf(a.Find("memory"));
  r.storage = IntOf(a.Find("storage"));
  r.streams = IntOf(a.Find("streams"));
  r.consumers = IntOf(a.Find("consumers"));
  r.max_memory = IntOf(At(a, "limits", "max_memory"));
  r.max_storage = IntOf(At(a, "limits", "max_storage"));
  r.max_streams = IntOf(At(a, "limits", "max_streams"));
  r.max_consumers = IntOf(At(a, "limits", "max_consumers"));
  r.max_ack_pending = IntOf(At(a, "limits", "max_ack_pending"));
  r.memory_max_stream_bytes = IntOf(At(a, "limits", "memory_max_stream_bytes"));
  r.storage_max_stream_bytes = IntOf(At(a, "limits", "storage_max_stream_bytes"));
  if (const auto* d = a.Find("domain"); d != nullptr && d->is_string() && !d->text().empty()) {
    r.domain = d->text();
  }
  r.total = IntOf(At(a, "api", "total"));
  r.errors = IntOf(At(a, "api", "errors"));
  return r;
}

Result<models::NatsBrokerConfigurationDto> BrokerService::GetBrokerConfig(const std::string& name) {
  VORN_ASSIGN_OR_RETURN(auto conn, GetConnectionByName({}, name));
  const std::string url = conn->ConnectedUrl();
  models::NatsBrokerConfigurationDto c;
  c.name = name;
  // A failed read is not an error here: version stays empty, cluster unset and auth_required
  // false, while payload limit and port still come from the connection.
  auto info = conn->ReadServerInfo(kInfoTimeout);
  c.version = info ? info->version : "";
  if (info && !info->cluster.empty()) c.cluster = info->cluster;
  c.auth_required = info ? info->auth_required : false;
  c.max_payload = conn->MaxPayload();
  c.port = PortOf(url);
  return c;
}

void BrokerService::Disconnect(const std::string& name) {
  ConnectionPtr closing;
  {
    std::lock_guard lk(mu_);
    // The key is built from the address stored now, so this must run before the store takes a
    // changed address, or the old entry is missed.
    auto broker = storage_->GetBrokerByName(name);
    if (!broker) return;
    auto it = cache_.find(ConnectionKey(**broker));
    if (it == cache_.end()) return;
    closing = std::move(it->second);
    cache_.erase(it);
    closing->Retire();
  }
}

void BrokerService::DisconnectAll() {
  for (auto& [key, conn] : core::brokers::TakeAll(mu_, cache_)) conn->Retire();
}

size_t BrokerService::CachedConnections() const { return core::brokers::SizeUnder(mu_, cache_); }

}  // namespace vorn::nats
