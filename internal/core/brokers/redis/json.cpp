#include "internal/core/brokers/redis/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::redis {

using core::brokers::UrlLoginOwnFields;

VORN_BROKER_RECORD_JSON(RedisBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(RedisBroker, BaseBrokerFields, UrlLoginOwnFields)

}  // namespace vorn::redis
