#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <cctype>

#include "internal/core/model/broker_json.hpp"

namespace vorn::core::mapper {
namespace {

template <class DTO, class Mapper>
bool TryMap(const model::BrokerDTOInterface& dto, const Mapper& mapper, model::Broker& b) {
  const auto* p = dynamic_cast<const DTO*>(&dto);
  if (p == nullptr) return false;
  mapper.MapDTOToBroker(b, *p);
  return true;
}

template <class Mapper>
std::unique_ptr<model::BrokerDTOInterface> ToDTO(const Mapper& mapper, const model::Broker& b) {
  using DTO = decltype(mapper.MapEntityToDTO(b));
  return std::make_unique<DTO>(mapper.MapEntityToDTO(b));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

bool IsSecretPropertyKey(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return EndsWith(lower, "password") || EndsWith(lower, "token") || lower == "sasl.jaas.config" ||
         lower == "etcd.keycertificate";
}

model::Broker MaskSecrets(const model::Broker& broker) {
  model::Broker out = broker;
  for (const auto& [key, value] : broker.properties.Map()) {
    if (!value.empty() && IsSecretPropertyKey(key)) out.properties.Set(key, kSecretMask);
  }
  return out;
}

void RestoreMaskedSecrets(model::Broker& updated, const model::Broker& stored) {
  std::vector<std::string> masked;
  for (const auto& [key, value] : updated.properties.Map()) {
    if (value == kSecretMask && IsSecretPropertyKey(key)) masked.push_back(key);
  }
  const model::StringMap& old = stored.properties.Map();
  for (const std::string& key : masked) {
    auto it = old.find(key);
    if (it != old.end()) {
      updated.properties.Set(key, it->second);
    } else {
      updated.properties.Remove(key);
    }
  }
}

Result<model::Broker> BrokerMapper::MapDTOToEntity(const model::BrokerDTOInterface& dto) const {
  model::Broker b;
  b.name = dto.GetName();
  b.type = dto.GetType();
  b.enabled = true;
  b.verified = false;
  if (auto id = dto.GetID()) b.id = *id;
  if (auto enabled = dto.GetEnabled()) b.enabled = *enabled;
  if (auto verified = dto.GetVerified()) b.verified = *verified;
  b.last_error = dto.GetLastError();
  if (auto w = dto.GetWarnings(); !w.empty()) b.warnings = model::WarningsMap(std::move(w));
  b.properties = model::EncryptedProperties(model::StringMap{});
  bool mapped = TryMap<model::KafkaBrokerDTO>(dto, kafka_, b) ||
                TryMap<model::RabbitBrokerDTO>(dto, rabbit_, b) ||
                TryMap<model::ArtemisBrokerDTO>(dto, artemis_, b) ||
                TryMap<model::NatsBrokerDTO>(dto, nats_, b) ||
                TryMap<model::RedisBrokerDTO>(dto, redis_, b) ||
                TryMap<model::TarantoolBrokerDTO>(dto, tarantool_, b) ||
                TryMap<model::EtcdBrokerDTO>(dto, etcd_, b);
  if (!mapped) return Failf("unsupported broker type: {}", model::DynamicTypeName(dto));
  return b;
}

Result<std::unique_ptr<model::BrokerDTOInterface>> BrokerMapper::MapEntityToDTO(
    const model::Broker& b) const {
  const std::string& t = b.type;
  if (t == model::kBrokerEtcd) return ToDTO(etcd_, b);
  if (t == model::kBrokerNats) return ToDTO(nats_, b);
  if (t == model::kBrokerKafka) return ToDTO(kafka_, b);
  if (t == model::kBrokerRedis) return ToDTO(redis_, b);
  if (t == model::kBrokerArtemis) return ToDTO(artemis_, b);
  if (t == model::kBrokerRabbitMQ) return ToDTO(rabbit_, b);
  if (t == model::kBrokerTarantool) return ToDTO(tarantool_, b);
  return Failf("unsupported broker type: {}", t);
}

Result<std::vector<std::unique_ptr<model::BrokerDTOInterface>>> BrokerMapper::MapEntitiesToDTOs(
    const std::vector<model::Broker>& brokers) const {
  std::vector<std::unique_ptr<model::BrokerDTOInterface>> out;
  out.reserve(brokers.size());
  for (const auto& b : brokers) {
    VORN_ASSIGN_OR_RETURN(auto dto, MapEntityToDTO(b));
    out.push_back(std::move(dto));
  }
  return out;
}

}  // namespace vorn::core::mapper
