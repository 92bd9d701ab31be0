// Builds a kind's descriptor from its management record type and its mapper; included by the
// kinds' kind.cpp files only. The record's FromJson and ToJson are found beside the record.
#pragma once

#include <memory>
#include <mutex>

#include "internal/core/brokers/kind.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::brokers {

template <class DTO, class Mapper>
KindDescriptor DescribeKind(std::string_view type) {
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
  return k;
}

// Fills the factories of a kind whose statistic builder probes through its adapter's broker
// service: the adapter is built from the start-up context (`Adapter(logger, service_ctx)`), and
// the builder (`Builder(broker service)`) takes the adapter built last, or a new one.
template <class Adapter, class Builder>
void SharedAdapterFactories(KindDescriptor& k) {
  struct Built {
    std::mutex mu;
    std::weak_ptr<Adapter> adapter;
  };
  static Built built;
  k.new_adapter = [](const KindContext& ctx) {
    auto adapter = std::make_shared<Adapter>(ctx.logger, ctx.service_ctx);
    std::lock_guard lk(built.mu);
    built.adapter = adapter;
    return std::shared_ptr<BrokerAdapterService>(adapter);
  };
  k.new_statistic_builder = [](const KindContext& ctx) {
    std::shared_ptr<Adapter> adapter;
    {
      std::lock_guard lk(built.mu);
      adapter = built.adapter.lock();
    }
    if (!adapter) adapter = std::make_shared<Adapter>(ctx.logger, ctx.service_ctx);
    return std::shared_ptr<BrokerStatisticBuilder>(
        std::make_shared<Builder>(adapter->GetBrokerService()));
  };
}

}  // namespace vorn::core::brokers
