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

struct RabbitBroker : core::model::BaseBroker, RabbitFields {};
struct RabbitBrokerDTO : core::model::BrokerDTOBase, RabbitFields {};

struct RabbitStoreText {
  static constexpr std::string_view kNotFound = "rabbitmq broker not found: ";
};
using RabbitBrokerStorage = core::brokers::KindBrokerStorage<RabbitBroker, RabbitStoreText>;

}  // namespace vorn::rabbitmq
