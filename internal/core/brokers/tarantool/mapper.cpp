#include "internal/core/brokers/tarantool/mapper.hpp"

namespace vorn::tarantool {
namespace {

using core::model::Broker;
using core::model::Properties;

constexpr std::string_view kLoginPrefix = "tarantool.";

}  // namespace

void TarantoolMapper::MapDTOToBroker(Broker& broker, const TarantoolBrokerDTO& dto) const {
  core::brokers::MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("url", dto.url);
    core::brokers::WriteLoginFields(p, dto, kLoginPrefix);
  });
}

TarantoolBrokerDTO TarantoolMapper::MapEntityToDTO(const Broker& broker) const {
  TarantoolBrokerDTO dto;
  core::brokers::FillDTOBase(dto, broker);
  core::brokers::ReadLoginFields(dto, broker.properties, kLoginPrefix);
  return dto;
}

TarantoolBroker TarantoolMapper::MapEntityToInternal(const Broker& broker) const {
  TarantoolBroker m;
  core::brokers::FillBase(m, broker);
  core::brokers::ReadLoginFields(m, broker.properties, kLoginPrefix);
  return m;
}

}  // namespace vorn::tarantool
