#include "internal/core/brokers/rabbitmq/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::rabbitmq {
namespace {

using core::brokers::MapFrame;
using core::brokers::SetNotEmpty;
using core::brokers::ToManagementRecord;
using core::brokers::ToTypedModel;
using core::model::Broker;
using core::model::Properties;

void ReadRabbitFields(RabbitFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.vhost = p.Get("rabbitmq.vhost");
  f.management_host = p.Get("rabbitmq.management.host");
  f.username = p.Get("rabbitmq.username");
  f.password = p.Get("rabbitmq.password");
}

}  // namespace

void RabbitMapper::MapDTOToBroker(Broker& broker, const RabbitBrokerDTO& dto) const {
  MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("url", dto.url);
    SetNotEmpty(p, "rabbitmq.vhost", dto.vhost);
    SetNotEmpty(p, "rabbitmq.management.host", dto.management_host);
    SetNotEmpty(p, "rabbitmq.username", dto.username);
    SetNotEmpty(p, "rabbitmq.password", dto.password);
  });
}

RabbitBrokerDTO RabbitMapper::MapEntityToDTO(const Broker& broker) const {
  return ToManagementRecord<RabbitBrokerDTO>(broker, ReadRabbitFields);
}

RabbitBroker RabbitMapper::MapEntityToInternal(const Broker& broker) const {
  RabbitBroker m = ToTypedModel<RabbitBroker>(broker, ReadRabbitFields);
  if (m.vhost.empty()) m.vhost = "/";
  return m;
}

}  // namespace vorn::rabbitmq
