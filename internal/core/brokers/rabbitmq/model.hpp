// The RabbitMQ kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::rabbitmq {

inline constexpr std::string_view kType = "RABBITMQ";

struct RabbitFields {
  std::string url;
  std::string vhost;
  std::string management_host;
  std::string username;
  std::string password;
};

VORN_KIND_RECORDS(RabbitBroker, RabbitBrokerDTO, RabbitBrokerStorage, RabbitFields,
                  "rabbitmq broker not found: ");

}  // namespace vorn::rabbitmq
