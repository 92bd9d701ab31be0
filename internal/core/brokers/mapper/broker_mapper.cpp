#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <algorithm>
#include <cctype>

#include "internal/core/model/broker_json.hpp"
#include "internal/core/security/secret_mask.hpp"
#include "internal/platform/base/text.hpp"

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

// Property keys whose value is a connection text (an address, possibly with user information).
bool IsConnectionKey(std::string_view key) {
  for (std::string_view k : {"url", "kafkaconnect.address", "schemaregistry.address",
                             "ksqldb.address", "artemis.management.address",
                             "rabbitmq.management.host", "etcd.host"}) {
    if (key == k) return true;
  }
  return false;
}

// Property keys that hold a JSON list of HTTP headers ({"key", "value"} records).
bool IsHeaderListKey(std::string_view key) {
  return key == "kafkaconnect.header" || key == "schemaregistry.header" || key == "ksqldb.header";
}

// A header whose value is a credential (Authorization, API keys, tokens, cookies).
bool IsSecretHeader(std::string_view name) {
  std::string lower = text::AsciiLower(name);
  for (std::string_view word : {"auth", "token", "key", "secret", "password", "cookie", "credential",
                                "session"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<model::KafkaHeaderProperty> ReadHeaders(const std::string& text, bool& ok) {
  std::vector<model::KafkaHeaderProperty> out;
  ok = static_cast<bool>(json::Decode(text, out, "[]model.KafkaHeaderProperty"));
  return out;
}

std::string WriteHeaders(const std::vector<model::KafkaHeaderProperty>& headers) {
  json::Writer w;
  (void)json::ToJson(w, headers);  // texts only: cannot fail
  return w.Take();
}

// The header list with each secret header's value masked; a text that is no header list is
// masked whole.
std::string MaskHeaders(const std::string& text) {
  bool ok = false;
  auto headers = ReadHeaders(text, ok);
  if (!ok) return std::string(security::kSecretMask);
  for (auto& h : headers) {
    if (!h.value.empty() && IsSecretHeader(h.key)) h.value = std::string(security::kSecretMask);
  }
  return WriteHeaders(headers);
}

// Each header whose value is the mask takes the stored value of the header of that name (the
// first, letter case aside); with none stored it is dropped.
std::optional<std::string> RestoreHeaders(const std::string& text, const std::string& stored) {
  if (text.find(security::kSecretMask) == std::string::npos) return text;
  if (text == security::kSecretMask) return stored.empty() ? std::nullopt : std::optional(stored);
  bool ok = false;
  auto headers = ReadHeaders(text, ok);
  if (!ok) return text;
  bool stored_ok = false;
  auto old = ReadHeaders(stored, stored_ok);
  std::vector<model::KafkaHeaderProperty> out;
  for (auto& h : headers) {
    if (h.value == security::kSecretMask) {
      auto it = std::find_if(old.begin(), old.end(),
                             [&](const auto& o) { return text::EqualFold(o.key, h.key); });
      if (it == old.end()) continue;
      h.value = it->value;
    }
    out.push_back(std::move(h));
  }
  return WriteHeaders(out);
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
    if (value.empty()) continue;
    if (IsSecretPropertyKey(key)) {
      out.properties.Set(key, kSecretMask);
    } else if (IsConnectionKey(key)) {
      out.properties.Set(key, security::MaskConnectionSecrets(value));
    } else if (IsHeaderListKey(key)) {
      out.properties.Set(key, MaskHeaders(value));
    }
  }
  return out;
}

void RestoreMaskedSecrets(model::Broker& updated, const model::Broker& stored) {
  std::vector<std::pair<std::string, std::optional<std::string>>> restored;
  const model::StringMap& old = stored.properties.Map();
  auto stored_value = [&](const std::string& key) -> std::optional<std::string> {
    auto it = old.find(key);
    if (it == old.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& [key, value] : updated.properties.Map()) {
    if (value.find(kSecretMask) == std::string::npos) continue;
    if (IsSecretPropertyKey(key)) {
      if (value == kSecretMask) restored.emplace_back(key, stored_value(key));
    } else if (IsConnectionKey(key)) {
      restored.emplace_back(
          key, security::RestoreConnectionSecrets(value, stored_value(key).value_or("")));
    } else if (IsHeaderListKey(key)) {
      restored.emplace_back(key, RestoreHeaders(value, stored_value(key).value_or("")));
    }
  }
  for (const auto& [key, value] : restored) {
    if (value) {
      updated.properties.Set(key, *value);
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
