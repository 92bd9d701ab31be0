// The RabbitMQ kind's mapper between its management record, the stored broker and the typed
// model. Property keys: "url", "rabbitmq.vhost", "rabbitmq.management.host",
// "rabbitmq.username", "rabbitmq.password".
#pragma once

#include "internal/core/brokers/rabbitmq/model.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::rabbitmq {

// An empty virtual host reads as "/" in the typed model (the management record keeps it empty).
class RabbitMapper
    : public core::brokers::FieldsMapper<RabbitBrokerDTO, RabbitBroker, RabbitFields> {
 public:
  RabbitMapper();
};

}  // namespace vorn::rabbitmq
