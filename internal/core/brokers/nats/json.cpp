/*
 * Supplies the JSON conversion of both NATS records through one shared macro.
 */
#include "internal/core/brokers/nats/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::nats {

VORN_KIND_RECORDS_JSON(NatsBrokerDTO, NatsBroker, core::brokers::UrlLoginOwnFields)

}  // namespace vorn::nats
