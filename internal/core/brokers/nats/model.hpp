// The NATS kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::nats {

inline constexpr std::string_view kType = "NATS";

using NatsFields = core::brokers::UrlLoginFields;

struct NatsBroker : core::model::BaseBroker, NatsFields {};
struct NatsBrokerDTO : core::model::BrokerDTOBase, NatsFields {};

struct NatsStoreText {
  static constexpr std::string_view kNotFound = "nats broker not found: ";
};
using NatsBrokerStorage = core::brokers::KindBrokerStorage<NatsBroker, NatsStoreText>;

}  // namespace vorn::nats
