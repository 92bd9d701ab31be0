#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/brokers/kind.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::mapper {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool Listed(std::span<const std::string_view> keys, std::string_view key, bool fold) {
  for (std::string_view k : keys) {
    if (fold ? text::EqualFold(k, key) : k == key) return true;
  }
  return false;
}

}  // namespace

bool IsSecretPropertyKey(std::string_view type, std::string_view key) {
  std::string lower = text::AsciiLower(key);
  if (EndsWith(lower, "password") || EndsWith(lower, "token")) return true;
  const brokers::KindDescriptor* kind = brokers::FindKind(type);
  return kind != nullptr && Listed(kind->secret_keys, key, true);
}

model::Broker MaskSecrets(const model::Broker& broker) {
  model::Broker out = broker;
  const brokers::KindDescriptor* kind = brokers::FindKind(broker.type);
  for (const auto& [key, value] : broker.properties.Map()) {
    if (value.empty()) continue;
    if (IsSecretPropertyKey(broker.type, key)) {
      out.properties.Set(key, kSecretMask);
    } else if (kind != nullptr && Listed(kind->connection_keys, key, false)) {
      out.properties.Set(key, security::MaskConnectionSecrets(value));
    }
  }
  if (kind != nullptr && kind->mask_more != nullptr) kind->mask_more(out);
  return out;
}

log::Masks SecretMasks(const model::Broker& broker) {
  const model::Broker masked = MaskSecrets(broker);
  // A secret equal to a value the record shows anyway (a user name that is also the password) is
  // not masked in texts: masking it would hide that value and keep nothing secret.
  std::vector<std::string_view> shown;
  for (const auto& [key, value] : broker.properties.Map()) {
    if (!value.empty() && masked.properties.Get(key) == value) shown.push_back(value);
  }
  auto is_shown = [&](std::string_view v) {
    return std::find(shown.begin(), shown.end(), v) != shown.end();
  };
  log::Masks whole;  // a value and its masked form
  std::vector<std::string> secrets;
  for (const auto& [key, value] : broker.properties.Map()) {
    std::string m = masked.properties.Get(key);
    if (value.empty() || m == value || is_shown(value)) continue;
    whole.emplace_back(value, m);
    if (m == kSecretMask) {
      secrets.push_back(value);
    } else {
      // The secrets inside a connection text its kind masks (a lone user information counts:
      // a kind that masks the text may have masked a token).
      for (auto& s : security::ConnectionSecrets(value, true)) {
        secrets.push_back(std::move(s));
      }
    }
  }
  std::sort(whole.begin(), whole.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::sort(secrets.begin(), secrets.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  log::Masks out = std::move(whole);
  for (const std::string& s : secrets) {
    if (s == kSecretMask) continue;
    if (is_shown(s)) continue;
    if (s.size() >= 4) {
      out.emplace_back(s, kSecretMask);
    } else {
      out.emplace_back(":" + s + "@", ":" + std::string(kSecretMask) + "@");
    }
  }
  return out;
}

log::Masks SecretMasks(std::span<const model::Broker> brokers) {
  log::Masks out;
  for (const model::Broker& b : brokers) {
    log::Masks one = SecretMasks(b);
    out.insert(out.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
  }
  return out;
}

std::string MaskSecretsIn(std::string_view text, const model::Broker& broker) {
  return log::ApplyMasks(text, SecretMasks(broker));
}

std::string MaskSecretsIn(std::string_view text, std::span<const model::Broker> brokers) {
  return log::ApplyMasks(text, SecretMasks(brokers));
}

void RestoreMaskedSecrets(model::Broker& updated, const model::Broker& stored) {
  const brokers::KindDescriptor* kind = brokers::FindKind(updated.type);
  const model::StringMap& old = stored.properties.Map();
  std::vector<std::pair<std::string, std::optional<std::string>>> restored;
  for (const auto& [key, value] : updated.properties.Map()) {
    if (value.find(kSecretMask) == std::string::npos) continue;
    auto it = old.find(key);
    if (IsSecretPropertyKey(updated.type, key)) {
      if (value != kSecretMask) continue;
      restored.emplace_back(key, it == old.end() ? std::nullopt : std::optional(it->second));
    } else if (kind != nullptr && Listed(kind->connection_keys, key, false)) {
      restored.emplace_back(key, security::RestoreConnectionSecrets(
                                     value, it == old.end() ? std::string() : it->second));
    }
  }
  for (const auto& [key, value] : restored) {
    if (value) {
      updated.properties.Set(key, *value);
    } else {
      updated.properties.Remove(key);
    }
  }
  if (kind != nullptr && kind->restore_more != nullptr) kind->restore_more(updated, stored);
}

Result<model::Broker> BrokerMapper::MapDTOToEntity(const model::BrokerDTOInterface& dto) const {
  const brokers::KindDescriptor* kind = brokers::FindKindOf(dto);
  if (kind == nullptr) return Failf("unsupported broker type: {}", brokers::DynamicTypeName(dto));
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
  kind->dto_to_broker(b, dto);
  return b;
}

Result<std::unique_ptr<model::BrokerDTOInterface>> BrokerMapper::MapEntityToDTO(
    const model::Broker& b) const {
  const brokers::KindDescriptor* kind = brokers::FindKind(b.type);
  if (kind == nullptr) return Failf("unsupported broker type: {}", b.type);
  return kind->broker_to_dto(b);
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
