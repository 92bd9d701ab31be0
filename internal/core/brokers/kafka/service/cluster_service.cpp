#include "internal/core/brokers/kafka/service/cluster_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::kafka {
namespace {

constexpr std::chrono::seconds kRequestTimeout{30};
constexpr std::chrono::seconds kScrapeTimeout{5};
constexpr int64_t kDefaultMetricsPort = 11001;
constexpr size_t kMaxMetricsLine = 1u << 20;
// What one label takes besides its texts: the map's node and its two strings.
constexpr size_t kLabelNodeBytes = 32 + 2 * sizeof(std::string);

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Each `name="value"` of a label block, in order, the label name the longest run of name
// characters before the `="`; what is not such a pair is passed over.
void ReadLabels(std::string_view block, std::map<std::string, std::string>& out) {
  size_t i = 0;
  while (i < block.size()) {
    if (!IsNameStart(block[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < block.size() && IsNameChar(block[end])) ++end;
    if (end + 1 < block.size() && block[end] == '=' && block[end + 1] == '"') {
      const size_t close = block.find('"', end + 2);
      if (close == std::string_view::npos) return;  // no later value can close either
      out[std::string(block.substr(i, end - i))] =
          std::string(block.substr(end + 2, close - end - 2));
      i = close + 1;
    } else {
      i = end;  // a name that starts inside this run ends where it does, at no "="
    }
  }
}

// The labels as a JSON object text, keys ascending, with <, > and & escaped.
std::string LabelsText(const std::map<std::string, std::string>& labels) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [k, v] : labels) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  std::string out;
  for (char ch : w.text()) {
    switch (ch) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace

// A sample line: a name of letters, digits and "_", its labels in braces or none, blanks and the
// value (a timestamp after it makes the line no sample). Read in one pass from both ends: the value
// is the last run of non-blanks, the label block what lies between the first "{" after the name
// and the last "}" before the blanks, without a line end in it.
std::optional<RawMetric> ParsePrometheusLine(std::string_view raw) {
  std::string_view line = text::TrimSpace(raw);
  if (line.empty() || line.front() == '#') return std::nullopt;
  size_t value_at = line.size();
  while (value_at > 0 && !IsBlank(line[value_at - 1])) --value_at;
  size_t head_end = value_at;
  while (head_end > 0 && IsBlank(line[head_end - 1])) --head_end;
  if (value_at == line.size() || head_end == value_at || head_end == 0) return std::nullopt;
  const std::string_view head = line.substr(0, head_end);
  size_t name_end = 0;
  while (name_end < head.size() && IsNameChar(head[name_end])) ++name_end;
  if (name_end == 0) return std::nullopt;
  std::string_view block;
  if (name_end < head.size()) {
    if (head[name_end] != '{' || head.back() != '}' || head.size() - name_end < 2) {
      return std::nullopt;
    }
    block = head.substr(name_end + 1, head.size() - name_end - 2);
    if (block.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  }
  const std::string token(line.substr(value_at));
  char* end = nullptr;
  const float value = std::strtof(token.c_str(), &end);
  if (end == token.c_str() || *end != '\0') return std::nullopt;
  // NaN and infinities have no JSON form: such samples are left out.
  if (!std::isfinite(value)) return std::nullopt;
  RawMetric r;
  r.name = std::string(head.substr(0, name_end));
  r.value = value;
  ReadLabels(block, r.labels);
  return r;
}

std::vector<RawMetric> ParsePrometheusText(std::string_view body) {
  std::vector<RawMetric> out;
  size_t held = 0;  // bytes the samples take
  size_t start = 0;
  while (start < body.size() && out.size() < limits::kMaxAnswerElements) {
    size_t nl = body.find('\n', start);
    const size_t end = nl == std::string_view::npos ? body.size() : nl;
    if (end - start > kMaxMetricsLine) break;  // a longer line ends the reading
    if (auto m = ParsePrometheusLine(body.substr(start, end - start))) {
      size_t size = sizeof(RawMetric) + m->name.size();
      for (const auto& [k, v] : m->labels) size += kLabelNodeBytes + k.size() + v.size();
      if (held + size > limits::kMaxAnswerBytes) break;  // so do samples past the answer bound
      held += size;
      out.push_back(std::move(*m));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

TrafficRates BrokerTrafficRates(const std::vector<RawMetric>& samples) {
  TrafficRates r;
  int in_prio = 0, out_prio = 0;
  for (const auto& s : samples) {
    if (s.labels.size() != 1) continue;
    const std::string name = text::AsciiLower(s.name);
    if (name.find("brokertopicmetrics") == std::string::npos) continue;
    int prio = 0;
    if (name.ends_with("fifteenminuterate")) {
      prio = 2;
    } else if (name.ends_with("fiveminuterate")) {
      prio = 1;
    } else {
      continue;
    }
    auto label = s.labels.find("name");
    if (label == s.labels.end()) continue;
    const std::string dir = text::AsciiLower(label->second);
    if (dir == "bytesinpersec" && prio > in_prio) {
      in_prio = prio;
      r.bytes_in = s.value;
    } else if (dir == "bytesoutpersec" && prio > out_prio) {
      out_prio = prio;
      r.bytes_out = s.value;
    }
  }
  return r;
}

MetricsCollector PrometheusCollector(log::Logger* logger) {
  return [logger](const CallContext& ctx, const KafkaBroker& broker,
                  const std::vector<client::BrokerNode>& nodes) {
    NodeMetrics out;
    if (!broker.metrics_config) return out;
    const std::string type = text::AsciiUpper(text::TrimSpace(broker.metrics_config->type));
    if (type.empty() || type == "JMX") return out;
    if (type != "PROMETHEUS") {
      if (logger != nullptr) {
        logger->Debug("skipping unsupported kafka node metrics type", {log::F("type", type)});
      }
      return out;
    }
    const int64_t port = broker.metrics_config->port.value_or(0) >= 1 ? *broker.metrics_config->port
                                                                      : kDefaultMetricsPort;
    const std::string scheme = broker.metrics_config->ssl ? "https" : "http";
    for (const auto& node : nodes) {
      if (ctx.Stopped()) break;
      const std::string url = fmt::format("{}://{}:{}", scheme, node.host, port);
      auto client = ecosystem::HttpClient::New(url, std::nullopt, kScrapeTimeout);
      if (!client) {
        if (logger != nullptr) {
          logger->Debug("failed to build prometheus metrics request", {log::Err(client.error())});
        }
        continue;
      }
      ecosystem::HttpRequest req;
      req.url = url + "/metrics";
      auto resp = (*client)->Do(ctx, req);
      if (!resp) {
        if (logger != nullptr) {
          logger->Debug("failed to fetch prometheus metrics",
                        {log::F("host", node.host), log::F("port", port), log::Err(resp.error())});
        }
        continue;
      }
      if (resp->status < 200 || resp->status > 299) {
        if (logger != nullptr) {
          logger->Debug(
              "prometheus metrics endpoint returned non-success status",
              {log::F("host", node.host), log::F("port", port), log::F("status", resp->status)});
        }
        continue;
      }
      auto samples = ParsePrometheusText(resp->body);
      if (!samples.empty()) out[node.id] = std::move(samples);
    }
    return out;
  };
}

ClusterService::ClusterService(std::shared_ptr<const BrokerService> brokers,
                               std::shared_ptr<TopicService> topics, log::Logger* logger)
    : brokers_(std::move(brokers)),
      topics_(std::move(topics)),
      logger_(logger),
      collector_(PrometheusCollector(logger)) {}

Result<bool> ClusterService::HasNode(const CallContext& ctx, client::KafkaClient& c, int64_t id) {
  auto md = c.Metadata(Limit(ctx), {});
  if (!md) return FailWrap("failed to get kafka metadata", md.error());
  return std::any_of(md->brokers.begin(), md->brokers.end(),
                     [id](const auto& n) { return n.id == id; });
}

client::CallLimit ClusterService::Limit(const CallContext& ctx) const {
  return client::CallLimit{ctx.StopToken(), kRequestTimeout};
}

std::vector<models::KafkaRichBrokerDto> ClusterService::GetKafkaBrokers(const CallContext& ctx) {
  std::map<std::string, models::BrokerStatistic> stats;
  if (stats_) {
    for (auto& s : stats_()) {
      if (s.name) stats[*s.name] = std::move(s);
    }
  }
  std::vector<models::KafkaRichBrokerDto> out;
  for (const auto& b : brokers_->GetBrokers()) {
    models::KafkaRichBrokerDto d;
    d.name = b->name;
    d.status = models::ServerStatus("online");
    d.read_only = false;
    if (auto it = stats.find(b->name);
        it != stats.end() && it->second.error_message && !it->second.error_message->empty()) {
      models::KafkaMetricsCollectionError e;
      e.message = *it->second.error_message;
      d.last_error = std::move(e);
    }
    if (topics_) {
      if (auto ts = topics_->GetTopics(ctx, b->name)) {
        int64_t online = 0;
        for (const auto& t : *ts) {
          for (const auto& [id, p] : t->partitions) online += p.leader ? 1 : 0;
        }
        d.topic_count = static_cast<int64_t>(ts->size());
        d.online_partition_count = online;
      }
    }
    std::vector<models::KafkaRichBrokerDtoFeatures> f = {
        models::KafkaRichBrokerDtoFeatures("TOPIC_DELETION")};
    if (b->schema_registry_properties && !b->schema_registry_properties->url.empty()) {
      f.emplace_back("SCHEMA_REGISTRY");
    }
    if (b->ksql_db_properties && !b->ksql_db_properties->url.empty()) f.emplace_back("KSQL_DB");
    if (b->kafka_connect_properties && !b->kafka_connect_properties->url.empty()) {
      f.emplace_back("KAFKA_CONNECT");
    }
    d.features = std::move(f);
    out.push_back(std::move(d));
  }
  return out;
}

Result<models::KafkaBrokerStats> ClusterService::GetBrokerStats(const CallContext& ctx,
                                                                std::string_view broker) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto md = c.client->Metadata(Limit(ctx), {});
  if (!md) return FailWrap("failed to get metadata", md.error());
  models::KafkaBrokerStats s;
  s.broker_count = static_cast<int64_t>(md->brokers.size());
  if (md->controller_id >= 0) s.active_controllers = 1;
  int64_t online = 0, offline = 0, isr = 0, oos = 0, under = 0;
  for (const auto& t : md->topics) {
    if (!t.error.ok()) continue;
    for (const auto& p : t.partitions) {
      (p.leader >= 0 ? online : offline)++;
      isr += static_cast<int64_t>(p.in_sync_replicas.size());
      if (p.replicas.size() > p.in_sync_replicas.size()) {
        oos += static_cast<int64_t>(p.replicas.size() - p.in_sync_replicas.size());
        ++under;
      }
    }
  }
  s.online_partition_count = online;
  s.offline_partition_count = offline;
  s.in_sync_replicas_count = isr;
  s.out_of_sync_replicas_count = oos;
  s.under_replicated_partition_count = under;
  return s;
}

Result<std::vector<models::KafkaBrokerConfigDto>> ClusterService::GetBrokerConfig(
    const CallContext& ctx, std::string_view broker, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  // A node the cluster does not have would hold the request until its limit.
  VORN_ASSIGN_OR_RETURN(bool known, HasNode(ctx, *c.client, id));
  if (!known) return Failf("no config found for broker {}", id);
  auto r =
      c.client->DescribeConfigs(Limit(ctx), {{client::ResourceType::Broker, std::to_string(id)}});
  if (!r) return FailWrap("failed to describe broker configs", r.error());
  if (r->empty()) return Failf("no config found for broker {}", id);
  if (!r->front().error.ok()) {
    return FailWrap(fmt::format("failed to get broker {} config", id),
                    Error(r->front().error.Text()));
  }
  std::vector<models::KafkaBrokerConfigDto> out;
  for (const auto& e : r->front().entries) out.push_back(ToBrokerConfig(e));
  return out;
}

Result<ClusterService::Loaded> ClusterService::LoadMetadata(const CallContext& ctx,
                                                            std::string_view broker,
                                                            std::string_view what) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto md = c.client->Metadata(Limit(ctx), {});
  if (!md) return FailWrap(what, md.error());
  return Loaded{std::move(c), std::move(*md)};
}

Result<std::vector<models::KafkaNode>> ClusterService::GetKafkaNodes(const CallContext& ctx,
                                                                     std::string_view broker) {
  VORN_ASSIGN_OR_RETURN(auto loaded, LoadMetadata(ctx, broker, "failed to get kafka metadata"));
  NodeMetrics metrics =
      collector_ ? collector_(ctx, *loaded.client.broker, loaded.md.brokers) : NodeMetrics{};
  std::vector<models::KafkaNode> out;
  for (const auto& n : loaded.md.brokers) {
    models::KafkaNode k;
    k.id = n.id;
    k.host = n.host;
    k.port = n.port;
    if (auto it = metrics.find(n.id); it != metrics.end()) {
      TrafficRates r = BrokerTrafficRates(it->second);
      k.bytes_in_per_sec = r.bytes_in;
      k.bytes_out_per_sec = r.bytes_out;
    }
    out.push_back(std::move(k));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

Result<models::KafkaNodeMetrics> ClusterService::GetKafkaNodeMetrics(const CallContext& ctx,
                                                                     std::string_view broker,
                                                                     int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto loaded, LoadMetadata(ctx, broker, "failed to get kafka metadata"));
  const bool known = std::any_of(loaded.md.brokers.begin(), loaded.md.brokers.end(),
                                 [id](const auto& n) { return n.id == id; });
  if (!known) return Failf("kafka node {} not found for broker {}", id, broker);
  NodeMetrics metrics =
      collector_ ? collector_(ctx, *loaded.client.broker, loaded.md.brokers) : NodeMetrics{};
  models::KafkaNodeMetrics out;
  std::vector<models::KafkaMetric> list;
  if (auto it = metrics.find(static_cast<int32_t>(id)); it != metrics.end()) {
    for (const auto& s : it->second) {
      models::KafkaMetric m;
      m.name = s.name;
      m.value = s.value;
      if (!s.labels.empty()) m.labels = LabelsText(s.labels);
      list.push_back(std::move(m));
    }
  }
  out.metrics = std::move(list);
  return out;
}

Result<std::vector<models::KafkaNodesLogdirs>> ClusterService::GetAllKafkaNodesLogdirs(
    const CallContext& ctx, std::string_view broker, const std::vector<int64_t>& nodes) {
  VORN_TRY(LoadMetadata(ctx, broker, "failed to get kafka metadata"));
  if (!nodes.empty() && logger_ != nullptr) {
    std::string ids;
    for (int64_t n : nodes) ids += (ids.empty() ? "" : ",") + std::to_string(n);
    logger_->Debug("kafka logdirs endpoint is not implemented yet, returning empty result",
                   {log::F("broker", broker), log::F("requestedNodes", ids)});
  }
  return std::vector<models::KafkaNodesLogdirs>{};
}

Status ClusterService::UpdateKafkaNodeConfigByName(
    const CallContext& ctx, std::string_view broker, int64_t id, std::string_view name,
    const std::optional<models::KafkaNodeConfigItem>& item) {
  if (!item || !item->value) return Fail("config value is required");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  VORN_ASSIGN_OR_RETURN(bool known, HasNode(ctx, *c.client, id));
  if (!known) {
    return FailWrap(fmt::format("failed to update kafka node config {} for broker {}", name, id),
                    Error(fmt::format("kafka node {} not found for broker {}", id, broker)));
  }
  auto r = c.client->IncrementalAlterConfigs(
      Limit(ctx), {client::ResourceType::Broker, std::to_string(id)},
      {{std::string(name), *item->value, client::ConfigOp::Set}});
  if (!r) return FailWrap("failed to update kafka node config", r.error());
  if (!r->ok()) {
    return FailWrap(fmt::format("failed to update kafka node config {} for broker {}", name, id),
                    Error(r->Text()));
  }
  return {};
}

}  // namespace vorn::kafka
