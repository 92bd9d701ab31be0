// Two views of a Tarantool server over a connection: the review (state, memory, request counters,
// replication position, data volume and the raw answers) and the configuration table.
#pragma once

#include <stop_token>

#include "internal/core/brokers/tarantool/client/connection.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/tarantool.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::tarantool {

Result<models::TarantoolBrokerConfigReviewDto> GetServerInfo(std::stop_token stop, Connection& c,
                                                             log::Logger* logger);
models::TarantoolBrokerConfigurationDto GetServerConfig(std::stop_token stop, Connection& c,
                                                        const std::string& broker_name,
                                                        log::Logger* logger);

// The review's status text of box.info's status ("running" gives "RUNNING").
std::string ReviewStatus(std::string_view status);

}  // namespace vorn::tarantool
