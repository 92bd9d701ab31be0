// The NATS kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "nats.username" and
// "nats.password".
#pragma once

#include <string>

#include "internal/core/brokers/nats/model.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::nats {

class NatsMapper : public core::brokers::UrlLoginMapper<NatsBrokerDTO, NatsBroker> {
 public:
  NatsMapper() : UrlLoginMapper(kType, "nats.") {}
};

}  // namespace vorn::nats
