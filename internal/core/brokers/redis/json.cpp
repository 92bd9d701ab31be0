#include "internal/core/brokers/redis/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::redis {

VORN_KIND_RECORDS_JSON(RedisBrokerDTO, RedisBroker, core::brokers::UrlLoginOwnFields)

}  // namespace vorn::redis
