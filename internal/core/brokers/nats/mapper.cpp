/*
 * Copies NATS broker settings between the management record, the stored broker's properties and
 * the typed model, leaving common fields and login to shared helpers.
 */
#include "internal/core/brokers/nats/mapper.hpp"

namespace vorn::nats {
namespace {

using core::model::Broker;
using core::model::Properties;

// Writing and both reads must use this same prefix, or a stored login would not be found again.
constexpr std::string_view kLoginPrefix = "nats.";

}  // namespace

void NatsMapper::MapDTOToBroker(Broker& broker, const NatsBrokerDTO& dto) const {
  core::brokers::MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("url", dto.url);
    core::brokers::WriteLoginFields(p, dto, kLoginPrefix);
  });
}

NatsBrokerDTO NatsMapper::MapEntityToDTO(const Broker& broker) const {
  NatsBrokerDTO dto;
  core::brokers::FillDTOBase(dto, broker);
  core::brokers::ReadLoginFields(dto, broker.properties, kLoginPrefix);
  return dto;
}

NatsBroker NatsMapper::MapEntityToInternal(const Broker& broker) const {
  NatsBroker m;
  core::brokers::FillBase(m, broker);
  core::brokers::ReadLoginFields(m, broker.properties, kLoginPrefix);
  return m;
}

}  // namespace vorn::nats
