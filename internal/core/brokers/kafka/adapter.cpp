#include "internal/core/brokers/kafka/adapter.hpp"

#include <set>
#include <unordered_map>

#include "internal/core/brokers/kafka/connect/client.hpp"
#include "internal/core/brokers/kafka/ksql/client.hpp"
#include "internal/core/brokers/kafka/mapper.hpp"
#include "internal/core/brokers/kafka/schemaregistry/client.hpp"
#include "internal/core/brokers/kafka/service/cluster_service.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::kafka {
namespace {

constexpr std::chrono::seconds kVerifyTimeout{10};

// What decides whether a handed-over broker changed: its name, servers, id, enabled flag, the
// ecosystem services' addresses and security types, and its connection settings.
std::string Component(const std::string& url,
                      const std::optional<KafkaComponentSecurityConfig>& s) {
  if (url.empty()) return "";
  return s ? url + "|" + s->type : url;
}
template <class P>
std::string ComponentOf(const std::optional<P>& p) {
  return p ? Component(p->url, p->security) : std::string();
}
std::string Fingerprint(const KafkaBroker& b) {
  auto settings = client::BuildConnectionSettings(b);
  return b.name + "\n" + b.bootstrap_servers + "\n" + std::to_string(b.id) + "\n" +
         (b.enabled ? "1" : "0") + "\n" + ComponentOf(b.schema_registry_properties) + "\n" +
         ComponentOf(b.ksql_db_properties) + "\n" + ComponentOf(b.kafka_connect_properties) + "\n" +
         (settings ? settings->fingerprint : std::string("-"));
}

// The cluster's broker list, within the verification's limit.
Status ListBrokers(std::stop_token ctx, const BrokerService& brokers, const KafkaBroker& broker) {
  auto c = brokers.CreateKafkaClient(broker);
  if (!c) return FailWrap("failed to connect to Kafka broker", c.error());
  auto md = (*c)->Metadata(client::CallLimit{ctx, kVerifyTimeout}, {});
  // librdkafka connects on the first request: a cluster that never answered it was not reached.
  if (!md && md.error().Is(client::kErrUnreachable)) {
    return FailWrap("failed to connect to Kafka broker", md.error());
  }
  if (!md) return FailWrap("failed to get brokers list", md.error());
  return {};
}

}  // namespace

Status VerifyKafkaBroker(std::stop_token ctx, const BrokerService& brokers, KafkaBroker& broker,
                         bool force) {
  if (auto* l = brokers.Logger())
    l->Debug("verifying kafka broker", {log::F("broker", broker.name)});
  VORN_TRY(ListBrokers(ctx, brokers, broker));
  if (auto* l = brokers.Logger()) {
    l->Debug("kafka broker verified successfully", {log::F("broker", broker.name)});
  }
  const CallContext call(ctx);
  struct Check {
    const char* key;
    bool configured;
    std::function<Status()> run;
  };
  const Check checks[] = {
      {"Schema Registry",
       broker.schema_registry_properties && !broker.schema_registry_properties->url.empty(),
       [&] { return schemaregistry::Verify(call, broker.schema_registry_properties); }},
      {"KsqlDB", broker.ksql_db_properties && !broker.ksql_db_properties->url.empty(),
       [&] { return ksql::Verify(call, broker.ksql_db_properties); }},
      {"Kafka Connect",
       broker.kafka_connect_properties && !broker.kafka_connect_properties->url.empty(),
       [&] { return connect::Verify(call, broker.kafka_connect_properties); }},
  };
  for (const Check& c : checks) {
    if (!c.configured) continue;
    Status st = c.run();
    if (st) continue;
    if (!force) return st;
    broker.warnings[c.key].push_back(st.error().Text());
  }
  return {};
}

AdapterService::AdapterService(std::shared_ptr<BrokerService> brokers, log::Logger* logger)
    : core::brokers::KindAdapterService(kType),
      brokers_(std::move(brokers)),
      topics_(std::make_shared<TopicService>(brokers_, logger)),
      cluster_(std::make_shared<ClusterService>(brokers_, topics_, logger)),
      logger_(logger) {}

AdapterService::AdapterService(log::Logger* logger, std::stop_token /*service_ctx*/)
    : AdapterService(
          std::make_shared<BrokerService>(std::make_shared<KafkaBrokerStorage>(), logger), logger) {
}

AdapterService::~AdapterService() = default;

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  if (broker_names.empty()) {
    brokers_->Cache()->Clear();
    topics_->ClearBroker();
    return;
  }
  for (const auto& name : broker_names) {
    if (logger_ != nullptr) logger_->Debug("clearing cache for broker", {log::F("broker", name)});
    brokers_->Cache()->Clear(name);
    topics_->ClearBroker(name);
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(
    std::stop_token ctx, const core::model::Broker& broker) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker.name));
  auto md = c.client->Metadata(client::CallLimit{ctx, kVerifyTimeout}, {});
  if (!md) return FailWrap("failed to read partitions", md.error());
  std::vector<std::string> names;
  for (auto& t : md->topics) names.push_back(std::move(t.name));
  return core::brokers::QueuesNamed(std::move(names), "TOPIC", broker.name, kType);
}

void AdapterService::UpdateBrokers(std::stop_token /*ctx*/,
                                   const std::vector<core::model::Broker>& brokers) {
  const KafkaMapper mapper;
  std::vector<KafkaBroker> next;
  for (const auto& b : brokers) {
    if (b.type == kType) next.push_back(mapper.MapEntityToInternal(b));
  }
  std::unordered_map<std::string, std::string> previous;
  for (const auto& p : brokers_->GetBrokers()) previous[p->name] = Fingerprint(*p);
  std::set<std::string> names;
  std::vector<std::string> changed;
  for (const auto& b : next) {
    names.insert(b.name);
    auto it = previous.find(b.name);
    if (it == previous.end() || it->second != Fingerprint(b)) {
      if (logger_ != nullptr)
        logger_->Debug("updating cache for broker", {log::F("broker", b.name)});
      if (it != previous.end()) changed.push_back(b.name);
    }
  }
  for (const auto& [name, fp] : previous) {
    if (names.count(name) == 0) changed.push_back(name);
  }
  brokers_->UpdateBrokers(std::move(next));
  // Removed and changed brokers lose their handles and cached topics.
  if (!changed.empty()) ClearCache(changed);
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) {
  KafkaBroker typed = KafkaMapper().MapEntityToInternal(broker);
  Status outcome = VerifyKafkaBroker(ctx, *brokers_, typed, force);
  core::brokers::RecordVerified(logger_, broker, outcome, typed.warnings);
}

models::BrokerStatistic ProbeStatistic(BrokerService& brokers, std::stop_token ctx,
                                       const core::model::Broker& broker) {
  auto fail = [&](std::string text) {
    return core::brokers::FailedStatistic(broker, std::move(text));
  };
  auto stored = brokers.GetBroker(broker.name);
  if (!stored) return fail("Broker not found in storage");
  auto c = brokers.CreateKafkaClient(**stored);
  if (!c) return fail(c.error().Text());
  // Within the probe's own 5 s.
  auto md = (*c)->Metadata(client::CallLimit{ctx, std::chrono::milliseconds(4500)}, {});
  if (!md) return fail(md.error().Text());
  models::BrokerStatistic s = core::brokers::StatisticOf(broker);
  s.status = models::BrokerStatus("RUNNING");
  s.running = true;
  return s;
}

}  // namespace vorn::kafka
