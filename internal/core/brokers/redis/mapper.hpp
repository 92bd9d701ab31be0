// The Redis kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "username" and "password".
#pragma once

#include "internal/core/brokers/redis/model.hpp"

namespace vorn::redis {

class RedisMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  // The address is stored without a leading "rediss://" and then without a leading "redis://".
  void MapDTOToBroker(core::model::Broker& broker, const RedisBrokerDTO& dto) const;
  RedisBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  RedisBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::redis
