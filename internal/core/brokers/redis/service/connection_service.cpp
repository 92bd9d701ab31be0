#include "internal/core/brokers/redis/service/connection_service.hpp"

#include "internal/core/brokers/cache_entries.hpp"

namespace vorn::redis {

client::Settings ClientSettings(const RedisBroker& broker) {
  client::Settings s;
  s.address = broker.url;
  s.username = broker.username;
  s.password = broker.password;
  return s;
}

ConnectionService::ConnectionService(std::function<bool()> cache_enabled, size_t cache_limit)
    : cache_enabled_(std::move(cache_enabled)), cache_limit_(cache_limit) {}

ClientPtr ConnectionService::GetClient(const RedisBroker& broker) {
  if (!cache_enabled_ || !cache_enabled_()) {
    return std::make_shared<client::Client>(ClientSettings(broker));
  }
  const std::string key = broker.name + ":" + broker.url;
  std::lock_guard lk(mu_);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second.client;
  if (cache_.size() >= cache_limit_) {
    cache_.begin()->second.client->Close();
    cache_.erase(cache_.begin());
  }
  auto c = std::make_shared<client::Client>(ClientSettings(broker));
  cache_.emplace(key, Entry{broker.name, c});
  return c;
}

Status ConnectionService::PingBroker(std::stop_token stop, const RedisBroker& broker) {
  client::Client c(ClientSettings(broker));
  auto r = c.Do(stop, {"PING"}, kPingLimit);
  c.Close();
  if (!r) return Fail(r.error());
  return {};
}

void ConnectionService::ClearCacheForBrokerName(std::string_view name) {
  std::lock_guard lk(mu_);
  auto of_broker = [&](const std::string&, const Entry& e) { return e.broker_name == name; };
  for (Entry& e : core::brokers::TakeEntries(cache_, of_broker)) e.client->Close();
}

void ConnectionService::ClearAll() {
  std::lock_guard lk(mu_);
  for (auto& [key, e] : cache_) e.client->Close();
  cache_.clear();
}

size_t ConnectionService::CachedCount() const { return core::brokers::SizeUnder(mu_, cache_); }

}  // namespace vorn::redis
