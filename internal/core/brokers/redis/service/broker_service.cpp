#include "internal/core/brokers/redis/service/broker_service.hpp"

namespace vorn::redis {

InfoSections ParseInfo(std::string_view text) {
  InfoSections out;
  std::string section;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.rfind("# ", 0) == 0) {
      section = std::string(line.substr(2));
      out[section];
      continue;
    }
    const size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    std::string value = colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1));
    out[section][std::move(name)] = std::move(value);
  }
  return out;
}

namespace {

std::string FieldOf(const InfoSections& info, const std::string& section, const std::string& f) {
  auto s = info.find(section);
  if (s == info.end()) return "";
  auto v = s->second.find(f);
  return v == s->second.end() ? "" : v->second;
}

}  // namespace

models::RedisBrokerReviewDto ReviewFromInfo(std::string name, const InfoSections& info) {
  models::RedisBrokerReviewDto r;
  r.name = std::move(name);
  r.cluster_enabled = FieldOf(info, "Cluster", "cluster_enabled").rfind('1', 0) == 0;
  r.redis_version = FieldOf(info, "Server", "redis_version");
  r.redis_mode = FieldOf(info, "Server", "redis_mode");
  r.redis_build_id = FieldOf(info, "Server", "redis_build_id");
  r.uptime_in_seconds = FieldOf(info, "Server", "uptime_in_seconds");
  r.connected_clients = FieldOf(info, "Clients", "connected_clients");
  r.max_clients = FieldOf(info, "Clients", "maxclients");
  r.used_memory = FieldOf(info, "Memory", "used_memory");
  r.used_memory_data_set_perc = FieldOf(info, "Memory", "used_memory_dataset_perc");
  r.used_memory_data_set = FieldOf(info, "Memory", "used_memory_dataset");
  r.total_system_memory = FieldOf(info, "Memory", "total_system_memory");
  r.used_cpu_sys = FieldOf(info, "CPU", "used_cpu_sys");
  r.used_cpu_user = FieldOf(info, "CPU", "used_cpu_user");
  r.expired_keys = FieldOf(info, "Stats", "expired_keys");
  std::string err = FieldOf(info, "Errorstats", "errorstat_ERR");
  if (err.rfind("count=", 0) == 0) err.erase(0, 6);
  r.error_stat = std::move(err);
  return r;
}

models::RedisBrokerConfigurationDto ConfigFromInfo(const InfoSections& info) {
  models::RedisBrokerConfigurationDto c;
  std::map<std::string, std::string> base;
  for (const auto& [name, fields] : info) base.insert(fields.begin(), fields.end());
  c.base = std::move(base);
  auto section = [&](const char* name) -> std::optional<std::map<std::string, std::string>> {
    auto it = info.find(name);
    if (it == info.end()) return std::nullopt;
    return it->second;
  };
  c.clients = section("Clients");
  c.cpu = section("CPU");
  c.cluster = section("Cluster");
  c.server = section("Server");
  c.memory = section("Memory");
  c.replication = section("Replication");
  c.persistence = section("Persistence");
  c.stats = section("Stats");
  c.key_space = section("Keyspace");
  return c;
}

BrokerService::BrokerService(std::shared_ptr<RedisBrokerStorage> storage,
                             std::shared_ptr<ConnectionService> connections, log::Logger* logger)
    : storage_(std::move(storage)), connections_(std::move(connections)), logger_(logger) {}

Result<RedisBrokerStorage::Ptr> BrokerService::GetStoredBrokerByName(std::string_view name) const {
  return storage_->GetBrokerByNameOrError(name);
}

Result<ClientPtr> BrokerService::ClientFor(std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto broker, GetStoredBrokerByName(name));
  return connections_->GetClient(*broker);
}

Status BrokerService::VerifyBroker(std::stop_token stop, const RedisBroker& broker, bool) {
  ClientPtr c = connections_->GetClient(broker);
  VORN_TRY(c->Do(stop, {"PING"}, kPingLimit));
  return {};
}

Result<InfoSections> BrokerService::Info(std::stop_token stop, std::string_view name) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, ClientFor(name));
  VORN_ASSIGN_OR_RETURN(client::Reply r, c->Do(stop, {"INFO"}));
  VORN_ASSIGN_OR_RETURN(std::string text, client::TextOf(std::move(r), "INFO"));
  return ParseInfo(text);
}

Result<models::RedisBrokerReviewDto> BrokerService::GetBrokerReview(std::stop_token stop,
                                                                    std::string_view name) {
  VORN_ASSIGN_OR_RETURN(InfoSections info, Info(stop, name));
  return ReviewFromInfo(std::string(name), info);
}

Result<models::RedisBrokerConfigurationDto> BrokerService::GetBrokerConfig(std::stop_token stop,
                                                                           std::string_view name) {
  VORN_ASSIGN_OR_RETURN(InfoSections info, Info(stop, name));
  return ConfigFromInfo(info);
}

}  // namespace vorn::redis
