#include "internal/core/brokers/tarantool/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::tarantool {

VORN_KIND_RECORDS_JSON(TarantoolBrokerDTO, TarantoolBroker, core::brokers::UrlLoginOwnFields)

}  // namespace vorn::tarantool
