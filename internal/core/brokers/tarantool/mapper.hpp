// The Tarantool kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "tarantool.username" and "tarantool.password".
#pragma once

#include "internal/core/brokers/tarantool/model.hpp"

namespace vorn::tarantool {

class TarantoolMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  void MapDTOToBroker(core::model::Broker& broker, const TarantoolBrokerDTO& dto) const;
  TarantoolBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  TarantoolBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::tarantool
