#include "internal/core/brokers/nats/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::nats {

using core::brokers::UrlLoginOwnFields;

VORN_BROKER_RECORD_JSON(NatsBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(NatsBroker, BaseBrokerFields, UrlLoginOwnFields)

}  // namespace vorn::nats
