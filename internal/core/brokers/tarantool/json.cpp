#include "internal/core/brokers/tarantool/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::tarantool {

using core::brokers::UrlLoginOwnFields;

VORN_BROKER_RECORD_JSON(TarantoolBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(TarantoolBroker, BaseBrokerFields, UrlLoginOwnFields)

}  // namespace vorn::tarantool
