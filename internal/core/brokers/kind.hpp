// One broker kind as the shared broker code sees it: a descriptor that the kind's folder
// (internal/core/brokers/<kind>) fills and the one list in kinds.cpp registers. The management
// records' JSON, the mapping between records and stored brokers, the masking of secrets, the
// start-up registration of adapters and statistic builders and the scenario steps' reads and sends
// all go through the descriptors; none of them names a kind.
//
// Adding a kind: a folder internal/core/brokers/<kind> with its typed settings, record JSON,
// property keys, mapper and `Kind()` descriptor, and its name in VORN_BROKER_KINDS (kinds.cpp).
// Start-up names no kind: what a kind wires beside its adapter is its area (kind_area.hpp).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string_view>
#include <typeinfo>

#include "internal/core/brokers/kind_steps.hpp"
#include "internal/core/brokers/record_json_decl.hpp"
#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::common {
class VornContextInitializer;
}

namespace vorn::core::brokers {

class BrokerAdapterService;
class BrokerStatisticBuilder;
class KindArea;

// What start-up hands the factories of a kind's adapter and statistic builder.
struct KindContext {
  log::Logger* logger = nullptr;
  std::stop_token service_ctx;  // ends at shutdown
  // The context initializers that ran before (a kind whose area one of them builds takes its
  // adapter from there); empty when start-up gives none.
  std::span<const std::shared_ptr<common::VornContextInitializer>> initializers;
};

// The context initializer of type T among those that ran before, or null: where a kind whose area
// an initializer builds finds its adapter and statistics builder.
template <class T>
std::shared_ptr<T> FindInitializer(const KindContext& ctx) {
  for (const auto& init : ctx.initializers) {
    if (auto found = std::dynamic_pointer_cast<T>(init)) return found;
  }
  return nullptr;
}

// What start-up hands the builder of a kind's part of the scenario steps: the context its adapter
// was built from and the adapter registered for the kind (null when start-up gives none).
struct KindStepsContext {
  KindContext kind;
  std::shared_ptr<BrokerAdapterService> adapter;
};

struct KindDescriptor {
  // The stored kind, compared exactly ("KAFKA").
  std::string_view type;

  // The kind's management record: its dynamic type, a new empty one, and its JSON.
  const std::type_info* dto_type = nullptr;
  std::unique_ptr<model::BrokerDTOInterface> (*new_dto)() = nullptr;
  Status (*read_dto)(const json::Value& v, model::BrokerDTOInterface& dto,
                     json::DecodeContext& ctx) = nullptr;
  Status (*write_dto)(json::Writer& w, const model::BrokerDTOInterface& dto) = nullptr;
  // The kind's mapper: a record's settings into a stored broker (kind, name, property keys, the
  // enabled flag when given), and a stored broker as the management record of the kind.
  void (*dto_to_broker)(model::Broker& broker, const model::BrokerDTOInterface& dto) = nullptr;
  std::unique_ptr<model::BrokerDTOInterface> (*broker_to_dto)(const model::Broker& broker) =
      nullptr;

  // Secrets of the stored properties. Besides the keys every kind treats as secret (those ending
  // in "password" or "token"): the kind's further secret keys, the keys whose values are
  // connection texts with passwords inside (masked by security::MaskConnectionSecrets), and the
  // kind's own masking of other values (headers), with its restoring counterpart.
  std::span<const std::string_view> secret_keys;
  std::span<const std::string_view> connection_keys;
  void (*mask_more)(model::Broker& masked) = nullptr;
  void (*restore_more)(model::Broker& updated, const model::Broker& stored) = nullptr;

  // The slots of the kind's adapter area, filled when its adapter is built. An empty adapter
  // factory means this build has no adapter for the kind: start-up registers the stand-in
  // (NewUnavailableAdapter), whose brokers are stored and listed but never verified ("not
  // verified: this build has no adapter for <KIND> brokers yet") and never probed. An empty
  // statistic-builder factory registers no probe.
  std::function<std::shared_ptr<BrokerAdapterService>(const KindContext&)> new_adapter;
  std::function<std::shared_ptr<BrokerStatisticBuilder>(const KindContext&)> new_statistic_builder;

  // The kind in the scenario steps (kind_steps.hpp): the broker types the read-message step reads
  // from it with what their selectors carry (Kafka's reads take "KSQLDB" too), and the builder of
  // its read and its template send from its adapter. None: the kind is neither read nor sent to.
  std::span<const SelectorRule> read_selectors;
  KindSteps (*new_steps)(const KindStepsContext& ctx) = nullptr;

  // Start-up wiring of the kind's area beside its adapter (kind_area.hpp): its context
  // initializer, services, slots, routes, STOMP destinations and what ends at shutdown. Empty for a
  // kind that has nothing more than its adapter and probe.
  std::unique_ptr<KindArea> (*new_area)() = nullptr;
};

// The kinds of this build, in registration order (kinds.cpp).
std::span<const KindDescriptor* const> Kinds();
// The kind of that exact name, or null.
const KindDescriptor* FindKind(std::string_view type);
// The kind whose management record `dto` is (by its dynamic type), or null.
const KindDescriptor* FindKindOf(const model::BrokerDTOInterface& dto);

}  // namespace vorn::core::brokers
