// Builds a kind's descriptor from its management record type and its mapper; included by the
// kinds' kind.cpp files only. The record's FromJson and ToJson are found beside the record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string_view>
#include <type_traits>

#include "internal/core/brokers/kind.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::brokers {

// The connection keys of a kind whose one address ("url") may carry a login ("user:password@host").
inline constexpr std::string_view kUrlConnectionKeys[] = {"url"};

// A kind's adapter and statistic-builder factories (KindDescriptor's new_adapter and
// new_statistic_builder); empty ones where the build has none.
struct AdapterFactories {
  std::function<std::shared_ptr<BrokerAdapterService>(const KindContext&)> new_adapter;
  std::function<std::shared_ptr<BrokerStatisticBuilder>(const KindContext&)> new_statistic_builder;
};

// What a kind's descriptor takes beside its type, management record and mapper: the fields of
// KindDescriptor of the same names, its factories, and `add_steps`, which puts the kind into the
// scenario steps (read_selectors, new_steps); none for a kind that is neither read nor sent to.
struct KindParts {
  std::span<const std::string_view> secret_keys = {};
  std::span<const std::string_view> connection_keys = {};
  void (*mask_more)(model::Broker& masked) = nullptr;
  void (*restore_more)(model::Broker& updated, const model::Broker& stored) = nullptr;
  AdapterFactories adapters = {};
  void (*add_steps)(KindDescriptor& kind) = nullptr;
  std::unique_ptr<KindArea> (*new_area)() = nullptr;
};

template <class DTO, class Mapper>
KindDescriptor DescribeKind(std::string_view type, KindParts parts) {
  KindDescriptor k;
  k.type = type;
  k.dto_type = &typeid(DTO);
  k.new_dto = []() -> std::unique_ptr<model::BrokerDTOInterface> {
    return std::make_unique<DTO>();
  };
  k.read_dto = [](const json::Value& v, model::BrokerDTOInterface& dto,
                  json::DecodeContext& ctx) -> Status {
    return FromJson(v, static_cast<DTO&>(dto), ctx);
  };
  k.write_dto = [](json::Writer& w, const model::BrokerDTOInterface& dto) -> Status {
    return ToJson(w, static_cast<const DTO&>(dto));
  };
  k.dto_to_broker = [](model::Broker& b, const model::BrokerDTOInterface& dto) {
    Mapper().MapDTOToBroker(b, static_cast<const DTO&>(dto));
  };
  k.broker_to_dto = [](const model::Broker& b) -> std::unique_ptr<model::BrokerDTOInterface> {
    return std::make_unique<DTO>(Mapper().MapEntityToDTO(b));
  };
  k.secret_keys = parts.secret_keys;
  k.connection_keys = parts.connection_keys;
  k.mask_more = parts.mask_more;
  k.restore_more = parts.restore_more;
  k.new_adapter = std::move(parts.adapters.new_adapter);
  k.new_statistic_builder = std::move(parts.adapters.new_statistic_builder);
  if (parts.add_steps) parts.add_steps(k);
  k.new_area = parts.new_area;
  return k;
}

// The factories of a kind whose statistic builder probes through its adapter's broker service:
// the adapter is built from the start-up context (`Adapter(logger, service_ctx)`), and the
// builder (`Builder(broker service)`) takes the adapter built last, or a new one.
template <class Adapter, class Builder>
AdapterFactories SharedAdapterFactories() {
  struct Built {
    std::mutex mu;
    std::weak_ptr<Adapter> adapter;
  };
  static Built built;
  return {[](const KindContext& ctx) {
            auto adapter = std::make_shared<Adapter>(ctx.logger, ctx.service_ctx);
            std::lock_guard lk(built.mu);
            built.adapter = adapter;
            return std::shared_ptr<BrokerAdapterService>(adapter);
          },
          [](const KindContext& ctx) {
            std::shared_ptr<Adapter> adapter;
            {
              std::lock_guard lk(built.mu);
              adapter = built.adapter.lock();
            }
            if (!adapter) adapter = std::make_shared<Adapter>(ctx.logger, ctx.service_ctx);
            return std::shared_ptr<BrokerStatisticBuilder>(
                std::make_shared<Builder>(adapter->GetBrokerService()));
          }};
}

// The factories of a kind whose adapter and probe are over broker services of its area: the
// adapter is `Adapter(adapter_brokers(logger), logger)`, given the shutdown token too when it
// takes one, and the probe `Builder(probe_brokers(logger))`, over `adapter_brokers(logger)` when
// no `probe_brokers` is given.
template <class Adapter, class Builder, class Brokers>
AdapterFactories ServiceAdapterFactories(
    std::shared_ptr<Brokers> (*adapter_brokers)(log::Logger*),
    std::shared_ptr<Brokers> (*probe_brokers)(log::Logger*) = nullptr) {
  if (!probe_brokers) probe_brokers = adapter_brokers;
  return {[adapter_brokers](const KindContext& ctx) -> std::shared_ptr<BrokerAdapterService> {
            if constexpr (std::is_constructible_v<Adapter, std::shared_ptr<Brokers>, log::Logger*,
                                                  std::stop_token>) {
              return std::make_shared<Adapter>(adapter_brokers(ctx.logger), ctx.logger,
                                               ctx.service_ctx);
            } else {
              return std::make_shared<Adapter>(adapter_brokers(ctx.logger), ctx.logger);
            }
          },
          [probe_brokers](const KindContext& ctx) -> std::shared_ptr<BrokerStatisticBuilder> {
            return std::make_shared<Builder>(probe_brokers(ctx.logger));
          }};
}

// The factories of a kind whose context initializer (`Init`, which ran before the registry)
// builds its adapter and probe (`Adapter()`, `Statistics()`); none without that initializer.
template <class Init>
AdapterFactories InitializerFactories() {
  return {[](const KindContext& ctx) -> std::shared_ptr<BrokerAdapterService> {
            auto init = FindInitializer<Init>(ctx);
            return init ? init->Adapter() : nullptr;
          },
          [](const KindContext& ctx) -> std::shared_ptr<BrokerStatisticBuilder> {
            auto init = FindInitializer<Init>(ctx);
            return init ? init->Statistics() : nullptr;
          }};
}

}  // namespace vorn::core::brokers
