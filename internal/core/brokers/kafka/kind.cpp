#include "internal/core/brokers/kafka/kind.hpp"

#include <algorithm>

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/json.hpp"
#include "internal/core/brokers/kafka/mapper.hpp"
#include "internal/core/brokers/kafka/steps.hpp"
#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/security/secret_mask.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::kafka {
namespace {

using core::model::Broker;
using core::security::kSecretMask;

// The JAAS text holds the SASL login.
constexpr std::string_view kSecretKeys[] = {keys::kSaslJaasConfig};
// The ecosystem services' addresses may carry a login.
constexpr std::string_view kConnectionKeys[] = {"kafkaconnect.address", "schemaregistry.address",
                                                "ksqldb.address"};
// The ecosystem services' extra request headers.
constexpr std::string_view kHeaderKeys[] = {"kafkaconnect.header", "schemaregistry.header",
                                            "ksqldb.header"};

// A header whose value is a credential (Authorization, API keys, tokens, cookies).
bool IsSecretHeader(std::string_view name) {
  std::string lower = text::AsciiLower(name);
  for (std::string_view word :
       {"auth", "token", "key", "secret", "password", "cookie", "credential", "session"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// The header list with each credential header's value masked; a text that is no header list is
// masked whole.
std::string MaskHeaders(const std::string& text) {
  auto headers = ReadHeadersJSON(text);
  if (!headers) return std::string(kSecretMask);
  for (auto& h : *headers) {
    if (!h.value.empty() && IsSecretHeader(h.key)) h.value = std::string(kSecretMask);
  }
  return HeadersJSON(*headers);
}

// Each header whose value is the mask takes the stored value of the header of that name (the
// first, letter case aside); with none stored it is dropped. None: the key is dropped.
std::optional<std::string> RestoreHeaders(const std::string& text, const std::string& stored) {
  if (text.find(kSecretMask) == std::string::npos) return text;
  if (text == kSecretMask) return stored.empty() ? std::nullopt : std::optional(stored);
  auto headers = ReadHeadersJSON(text);
  if (!headers) return text;
  auto old = ReadHeadersJSON(stored).value_or(std::vector<KafkaHeaderProperty>{});
  std::vector<KafkaHeaderProperty> out;
  for (auto& h : *headers) {
    if (h.value == kSecretMask) {
      auto it = std::find_if(old.begin(), old.end(),
                             [&](const auto& o) { return text::EqualFold(o.key, h.key); });
      if (it == old.end()) continue;
      h.value = it->value;
    }
    out.push_back(std::move(h));
  }
  return HeadersJSON(out);
}

void MaskHeaderLists(Broker& masked) {
  for (std::string_view key : kHeaderKeys) {
    std::string value = masked.properties.Get(key);
    if (!value.empty()) masked.properties.Set(key, MaskHeaders(value));
  }
}

void RestoreHeaderLists(Broker& updated, const Broker& stored) {
  for (std::string_view key : kHeaderKeys) {
    std::string value = updated.properties.Get(key);
    if (value.empty()) continue;
    if (auto restored = RestoreHeaders(value, stored.properties.Get(key))) {
      updated.properties.Set(key, *restored);
    } else {
      updated.properties.Remove(key);
    }
  }
}

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const auto kind = core::brokers::DescribeKind<KafkaBrokerDTO, KafkaMapper>(
      kType, {.secret_keys = kSecretKeys,
              .connection_keys = kConnectionKeys,
              .mask_more = MaskHeaderLists,
              .restore_more = RestoreHeaderLists,
              .adapters = core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::kafka
