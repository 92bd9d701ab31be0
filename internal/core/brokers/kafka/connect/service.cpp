#include "internal/core/brokers/kafka/connect/service.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/core/brokers/kafka/ksql/paginate.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::kafka::connect {
namespace {

using ecosystem::StringMember;

std::optional<models::KafkaConnectorStatus> MapConnectorState(std::string_view in) {
  std::string s = text::AsciiUpper(text::TrimSpace(in));
  if (s.empty()) return std::nullopt;
  if (s == "FAILED" || s == "PAUSED" || s == "RUNNING") return models::KafkaConnectorStatus(s);
  return models::KafkaConnectorStatus("UNASSIGNED");
}

models::KafkaConnectorTaskStatusState MapTaskState(std::string_view in) {
  std::string s = text::AsciiUpper(text::TrimSpace(in));
  if (s == "FAILED" || s == "PAUSED" || s == "RUNNING" || s == "RESTARTING") {
    return models::KafkaConnectorTaskStatusState(s);
  }
  return models::KafkaConnectorTaskStatusState("UNASSIGNED");
}

std::optional<models::KafkaConnectorType> MapConnectorType(std::string_view in) {
  std::string s = text::AsciiLower(text::TrimSpace(in));
  if (s == "sink") return models::KafkaConnectorType("SINK");
  if (s == "source") return models::KafkaConnectorType("SOURCE");
  return std::nullopt;
}

Result<json::Value> ParseObject(std::string_view body, std::string_view into) {
  VORN_ASSIGN_OR_RETURN(auto v, json::ParseAnswer(body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kObject, into));
  return v;
}

std::vector<std::string> ParseTopicsBlob(const Result<std::string>& body) {
  std::set<std::string> names;
  if (!body || body->empty()) return {};
  auto v = json::ParseAnswer(*body);
  if (!v || !v->is_object()) return {};
  for (const auto& m : v->object()) {
    const json::Value* topics = m.value.Find("topics");
    if (!m.value.is_object() || topics == nullptr || !topics->is_array()) continue;
    for (const auto& t : topics->array()) {
      if (t.is_string()) names.insert(t.text());
    }
  }
  return {names.begin(), names.end()};
}

Result<std::string> ConfigBodyJSON(const std::optional<ConfigBody>& body, bool wrap,
                                   std::string_view name) {
  if (!body) return Fail("request body is required");
  json::Writer w;
  auto write_map = [&] {
    w.BeginObject();
    for (const auto& [k, v] : *body) {
      w.Key(k);
      w.String(ConfigValueText(v));
    }
    w.EndObject();
  };
  if (wrap) {
    w.BeginObject();
    w.Key("name");
    w.String(name);
    w.Key("config");
    write_map();
    w.EndObject();
  } else {
    write_map();
  }
  return w.Take();
}

// The connector summary (status, configuration, topics).
Result<models::KafkaConnectorInfo> BuildConnectorInfo(const CallContext& ctx, const Client& c,
                                                      const std::string& name) {
  VORN_ASSIGN_OR_RETURN(auto status_body, c.GetConnectorStatus(ctx, name));
  VORN_ASSIGN_OR_RETURN(auto config_body, c.GetConnectorConfig(ctx, name));
  auto topics = ParseTopicsBlob(c.GetConnectorTopics(ctx, name));
  VORN_ASSIGN_OR_RETURN(auto status, ParseObject(status_body, "connector status"));
  VORN_ASSIGN_OR_RETURN(auto config, ParseStringConfig(config_body));
  models::KafkaConnectorInfo info;
  if (!name.empty()) info.name = name;
  if (auto it = config.find("connector.class"); it != config.end() && !it->second.empty()) {
    info.class_name = it->second;
  }
  const json::Value* conn = status.Find("connector");
  info.status = MapConnectorState(conn ? StringMember(*conn, "state") : "");
  const json::Value* tasks = status.Find("tasks");
  info.tasks_count = tasks && tasks->is_array() ? static_cast<int64_t>(tasks->array().size()) : 0;
  if (!topics.empty()) info.topics = std::move(topics);
  info.type = MapConnectorType(StringMember(status, "type"));
  return info;
}

std::optional<std::string> OptString(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.Find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->text();
}

}  // namespace

std::string ConfigValueText(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNull:
      return "";
    case json::Kind::kBool:
      return v.bool_value() ? "true" : "false";
    case json::Kind::kString:
      return v.text();
    case json::Kind::kNumber:
      return ecosystem::FormatPlain(v);
    default:
      return ecosystem::CompactSorted(v);
  }
}

Result<ConfigMap> ParseStringConfig(std::string_view body) {
  ConfigMap out;
  if (body.empty()) return out;
  VORN_ASSIGN_OR_RETURN(auto v, ParseObject(body, "map[string]interface {}"));
  if (!v.is_object()) return out;
  for (const auto& m : v.object()) out[m.key] = ConfigValueText(m.value);
  return out;
}

Result<ConnectorWire> ParseConnectorWire(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto v, ParseObject(body, "connector"));
  ConnectorWire w;
  if (std::string n = StringMember(v, "name"); !n.empty()) w.name = n;
  if (const json::Value* cfg = v.Find("config"); cfg && cfg->is_object()) {
    ConfigMap m;
    for (const auto& e : cfg->object()) m[e.key] = ConfigValueText(e.value);
    w.config = std::move(m);
  }
  w.type = MapConnectorType(StringMember(v, "type"));
  if (const json::Value* tasks = v.Find("tasks");
      tasks && tasks->is_array() && !tasks->array().empty()) {
    std::vector<models::KafkaConnectorTaskId> ids;
    for (const auto& t : tasks->array()) {
      models::KafkaConnectorTaskId id;
      if (std::string c = StringMember(t, "connector"); !c.empty()) id.connector = c;
      id.task = ecosystem::IntMember(t, "task");
      ids.push_back(std::move(id));
    }
    w.tasks = std::move(ids);
  }
  return w;
}

Status ToJson(json::Writer& w, const ConnectorWire& v) {
  w.BeginObject();
  if (v.name) {
    w.Key("name");
    w.String(*v.name);
  }
  if (v.config && !v.config->empty()) {
    w.Key("config");
    VORN_TRY(json::ToJson(w, *v.config));
  }
  if (v.tasks && !v.tasks->empty()) {
    w.Key("tasks");
    VORN_TRY(json::ToJson(w, *v.tasks));
  }
  if (v.type) {
    w.Key("type");
    w.String(v.type->str());
  }
  w.EndObject();
  return {};
}

Result<std::shared_ptr<Client>> Service::ClientForBroker(std::string_view broker) const {
  VORN_ASSIGN_OR_RETURN(auto b, lookup_->GetBroker(broker));
  if (!b->kafka_connect_properties || text::TrimSpace(b->kafka_connect_properties->url).empty()) {
    return Failf("kafka connect is not configured for broker {}", broker);
  }
  return Client::New(b->kafka_connect_properties);
}

namespace {

// Each connector's class by its name: from the worker's expanded list (GET
// /connectors?expand=info, one request), or, from a worker that answers it with names only, from
// each connector's configuration.
Result<std::map<std::string, std::string>> ConnectorClasses(const CallContext& ctx,
                                                            const Client& c,
                                                            const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  VORN_ASSIGN_OR_RETURN(auto body, c.GetConnectorsInfo(ctx));
  VORN_ASSIGN_OR_RETURN(json::Value v, json::ParseAnswer(body));
  if (v.is_object()) {
    for (const auto& m : v.object()) {
      const json::Value* info = m.value.is_object() ? m.value.Find("info") : nullptr;
      const json::Value* config =
          info != nullptr && info->is_object() ? info->Find("config") : nullptr;
      if (config != nullptr && config->is_object()) {
        out[m.key] = StringMember(*config, "connector.class");
      }
    }
    return out;
  }
  for (const auto& n : names) {
    VORN_ASSIGN_OR_RETURN(auto config_body, c.GetConnectorConfig(ctx, n));
    VORN_ASSIGN_OR_RETURN(auto config, ParseStringConfig(config_body));
    if (auto it = config.find("connector.class"); it != config.end()) out[n] = it->second;
  }
  return out;
}

}  // namespace

Result<models::ActiveConnectorsResponseDto> Service::ListConnectors(
    const CallContext& ctx, std::string_view broker, std::string_view search,
    std::optional<int64_t> page, std::optional<int64_t> per_page) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto names, c->ListConnectorNames(ctx));
  std::string needle = text::AsciiLower(text::TrimSpace(search));
  // The search reads the names and the connectors' classes (one request for all of them); the
  // details are fetched for the page shown only.
  if (!needle.empty()) {
    VORN_ASSIGN_OR_RETURN(auto classes, ConnectorClasses(ctx, *c, names));
    std::erase_if(names, [&](const std::string& n) {
      auto it = classes.find(n);
      return text::AsciiLower(n).find(needle) == std::string::npos &&
             (it == classes.end() || text::AsciiLower(it->second).find(needle) == std::string::npos);
    });
  }
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return text::AsciiLower(a) < text::AsciiLower(b);
  });
  auto [shown, count] = ksql::Paginate(std::move(names), page, per_page);
  models::ActiveConnectorsResponseDto out;
  out.connectors.emplace();
  for (const auto& n : shown) {
    VORN_ASSIGN_OR_RETURN(auto info, BuildConnectorInfo(ctx, *c, n));
    out.connectors->push_back(std::move(info));
  }
  out.page_count = count;
  return out;
}

Result<models::KafkaConnectorMiniInfo> Service::GetConnectorMini(const CallContext& ctx,
                                                                 std::string_view broker,
                                                                 std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto status_body, c->GetConnectorStatus(ctx, name));
  VORN_ASSIGN_OR_RETURN(auto config_body, c->GetConnectorConfig(ctx, name));
  VORN_ASSIGN_OR_RETURN(auto status, ParseObject(status_body, "connector status"));
  VORN_ASSIGN_OR_RETURN(auto config, ParseStringConfig(config_body));
  models::KafkaConnectorMiniInfo out;
  if (auto it = config.find("connector.class"); it != config.end() && !it->second.empty()) {
    out.class_name = it->second;
  }
  if (!name.empty()) out.name = std::string(name);
  const json::Value* conn = status.Find("connector");
  out.status = MapConnectorState(conn ? StringMember(*conn, "state") : "");
  return out;
}

Result<ConfigMap> Service::GetConnectorConfigStr(const CallContext& ctx, std::string_view broker,
                                                 std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto body, c->GetConnectorConfig(ctx, name));
  return ParseStringConfig(body);
}

Result<std::vector<models::KafkaConnectorPluginInfo>> Service::ListPlugins(
    const CallContext& ctx, std::string_view broker) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto body, c->GetConnectorPlugins(ctx));
  VORN_ASSIGN_OR_RETURN(auto v, json::ParseAnswer(body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kArray, "[]plugin"));
  std::vector<models::KafkaConnectorPluginInfo> out;
  if (!v.is_array()) return out;
  for (const auto& p : v.array()) {
    VORN_TRY(ecosystem::ExpectKind(p, json::Kind::kObject, "plugin"));
    models::KafkaConnectorPluginInfo info;
    if (std::string cls = StringMember(p, "class"); !cls.empty()) info.class_name = cls;
    info.type = MapConnectorType(StringMember(p, "type"));
    out.push_back(std::move(info));
  }
  return out;
}

Result<std::vector<models::KafkaConnectorPluginConfigDefinition>>
Service::GetPluginConfigDefinitions(const CallContext& ctx, std::string_view broker,
                                    std::string_view plugin) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto body, c->GetConnectorPluginConfig(ctx, plugin));
  VORN_ASSIGN_OR_RETURN(auto v, json::ParseAnswer(body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kArray, "[]flatConfigField"));
  std::vector<models::KafkaConnectorPluginConfigDefinition> out;
  if (!v.is_array()) return out;
  std::vector<std::string> order;
  std::map<std::string, std::vector<models::KafkaConnectorPluginConfigDefinitionGroup>> groups;
  for (const auto& f : v.array()) {
    VORN_TRY(ecosystem::ExpectKind(f, json::Kind::kObject, "flatConfigField"));
    models::KafkaConnectorPluginConfigDefinitionGroup g;
    g.name = OptString(f, "name");
    g.default_value = OptString(f, "default_value");
    g.documentation = OptString(f, "documentation");
    if (const json::Value* o = f.Find("order"); o && o->is_number())
      g.order = ecosystem::NumberToInt(*o);
    if (const json::Value* r = f.Find("required"); r && r->is_bool()) g.required = r->bool_value();
    if (auto t = OptString(f, "type"))
      g.type = models::KafkaConnectorPluginConfigDefinitionGroupType(text::AsciiUpper(*t));
    if (auto i = OptString(f, "importance")) {
      g.importance =
          models::KafkaConnectorPluginConfigDefinitionGroupImportance(text::AsciiUpper(*i));
    }
    if (auto w = OptString(f, "width"))
      g.width = models::KafkaConnectorPluginConfigDefinitionGroupWidth(text::AsciiUpper(*w));
    g.display_name = OptString(f, "display_name");
    if (!g.display_name) g.display_name = OptString(f, "displayName");
    if (const json::Value* d = f.Find("dependents"); d && d->is_array() && !d->array().empty()) {
      std::vector<std::string> deps;
      for (const auto& e : d->array()) deps.push_back(e.is_string() ? e.text() : "");
      g.dependents = std::move(deps);
    }
    std::string group = OptString(f, "group").value_or("");
    if (groups.find(group) == groups.end()) order.push_back(group);
    groups[group].push_back(std::move(g));
  }
  for (const auto& name : order) {
    models::KafkaConnectorPluginConfigDefinition def;
    def.fields = std::move(groups[name]);
    if (!name.empty()) def.group = name;
    out.push_back(std::move(def));
  }
  return out;
}

Result<std::string> Service::CreateConnector(const CallContext& ctx, std::string_view broker,
                                             std::string_view name,
                                             const std::optional<ConfigBody>& body) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto json, ConfigBodyJSON(body, true, name));
  return c->CreateConnector(ctx, std::move(json));
}

Result<std::string> Service::PutConnectorConfig(const CallContext& ctx, std::string_view broker,
                                                std::string_view name,
                                                const std::optional<ConfigBody>& body) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto json, ConfigBodyJSON(body, false, name));
  return c->PutConnectorConfig(ctx, name, std::move(json));
}

Status Service::DeleteConnector(const CallContext& ctx, std::string_view broker,
                                std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  return c->DeleteConnector(ctx, name);
}

Result<models::ActiveConnectorTasksResponseDto> Service::GetConnectorTasks(
    const CallContext& ctx, std::string_view broker, std::string_view name, std::string_view search,
    std::optional<int64_t> page, std::optional<int64_t> per_page) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto body, c->GetConnectorStatus(ctx, name));
  VORN_ASSIGN_OR_RETURN(auto status, ParseObject(body, "connector status"));
  std::string needle = text::AsciiLower(text::TrimSpace(search));
  std::vector<models::KafkaConnectorTaskStatus> kept;
  if (const json::Value* tasks = status.Find("tasks"); tasks && !tasks->is_null()) {
    VORN_TRY(ecosystem::ExpectKind(*tasks, json::Kind::kArray, "[]task status"));
    for (const auto& t : tasks->array()) {
      VORN_TRY(ecosystem::ExpectKind(t, json::Kind::kObject, "task status"));
      int64_t id = ecosystem::IntMember(t, "id");
      std::string trace = StringMember(t, "trace");
      if (!needle.empty() && std::to_string(id).find(needle) == std::string::npos &&
          text::AsciiLower(trace).find(needle) == std::string::npos) {
        continue;
      }
      models::KafkaConnectorTaskStatus s;
      s.id = id;
      s.state = MapTaskState(StringMember(t, "state"));
      if (std::string w = StringMember(t, "worker_id"); !w.empty()) s.worker_id = w;
      if (!trace.empty()) s.trace = trace;
      kept.push_back(std::move(s));
    }
  }
  auto [items, count] = ksql::Paginate(std::move(kept), page, per_page);
  models::ActiveConnectorTasksResponseDto out;
  out.tasks = std::move(items);
  out.page_count = count;
  return out;
}

Status Service::RestartTask(const CallContext& ctx, std::string_view broker, std::string_view name,
                            int64_t task) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  return c->RestartConnectorTask(ctx, name, task);
}

Status Service::SetConnectorState(const CallContext& ctx, std::string_view broker,
                                  std::string_view name,
                                  const std::optional<std::string>& state) const {
  if (!state) return Fail("connector state is required");
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  if (*state == "PAUSE") return c->PutPauseConnector(ctx, name);
  if (*state == "RESUME") return c->PutResumeConnector(ctx, name);
  if (*state == "RESTART") return c->PostRestartConnector(ctx, name);
  return Fail("unsupported connector state");
}

Status Service::ResetOffsets(const CallContext& ctx, std::string_view broker,
                             std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  return c->DeleteConnectorOffsets(ctx, name);
}

}  // namespace vorn::kafka::connect
