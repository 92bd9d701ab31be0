#include "internal/core/service/brokers/adapter_registry.hpp"

#include <mutex>

#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::core::brokers {

std::vector<Queue> QueuesNamed(std::vector<std::string> names, std::string_view type,
                               const std::string& broker_name, std::string_view kind) {
  std::vector<Queue> out;
  out.reserve(names.size());
  for (std::string& n : names) {
    Queue q;
    q.name = std::move(n);
    q.type = models::QueueType(std::string(type));
    q.broker_name = broker_name;
    q.broker_type = models::BrokerType(std::string(kind));
    out.push_back(std::move(q));
  }
  return out;
}

std::string CutLastError(std::string_view text) {
  return std::string(text.substr(0, utf8::SafeCut(text, kLastErrorLimit)));
}

void RecordVerification(model::Broker& broker, const Status& outcome, model::Warnings warnings) {
  if (outcome) {
    broker.verified = true;
    broker.off_by_verification = false;
    broker.last_error.reset();
  } else {
    if (broker.enabled) broker.off_by_verification = true;
    broker.enabled = false;
    broker.verified = false;
    broker.last_error = CutLastError(mapper::MaskSecretsIn(outcome.error().Text(), broker));
  }
  // A service's refusal may quote what it was sent: each warning is masked as the error is.
  for (auto& [service, texts] : warnings) {
    for (std::string& text : texts) text = CutLastError(mapper::MaskSecretsIn(text, broker));
  }
  broker.warnings =
      warnings.empty() ? model::WarningsMap() : model::WarningsMap(std::move(warnings));
}

void AdapterRegistry::Register(std::shared_ptr<BrokerAdapterService> adapter) {
  if (!adapter) return;
  std::string type = adapter->GetBrokerType();
  std::unique_lock lk(mu_);
  adapters_[std::move(type)] = std::move(adapter);
}

Result<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::Get(std::string_view type) const {
  std::shared_lock lk(mu_);
  auto it = adapters_.find(type);
  if (it == adapters_.end()) return Failf("adapter not found for broker type: {}", type);
  return it->second;
}

std::vector<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::GetAll() const {
  std::shared_lock lk(mu_);
  std::vector<std::shared_ptr<BrokerAdapterService>> out;
  out.reserve(adapters_.size());
  for (const auto& [type, adapter] : adapters_) out.push_back(adapter);
  return out;
}

std::string UnavailableAdapterText(std::string_view type) {
  return fmt::format("not verified: this build has no adapter for {} brokers yet", type);
}

namespace {

class UnavailableAdapter : public BrokerAdapterService {
 public:
  explicit UnavailableAdapter(model::BrokerType type) : type_(std::move(type)) {}

  void ClearCache(const std::vector<std::string>&) override {}
  Result<std::vector<Queue>> GetAllQueues(std::stop_token, const model::Broker&) override {
    return Fail(UnavailableAdapterText(type_));
  }
  model::BrokerType GetBrokerType() const override { return type_; }
  void OnBrokerDisable(const model::Broker&) override {}
  void UpdateBrokers(std::stop_token, const std::vector<model::Broker>&) override {}
  void VerifyBroker(std::stop_token, model::Broker& broker, bool) override {
    broker.verified = false;
    broker.last_error = UnavailableAdapterText(type_);
    broker.warnings = model::WarningsMap();
  }

 private:
  model::BrokerType type_;
};

}  // namespace

std::shared_ptr<BrokerAdapterService> NewUnavailableAdapter(model::BrokerType type) {
  return std::make_shared<UnavailableAdapter>(std::move(type));
}

}  // namespace vorn::core::brokers
