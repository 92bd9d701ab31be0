// The Tarantool kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::tarantool {

inline constexpr std::string_view kType = "TARANTOOL";

VORN_KIND_RECORDS(TarantoolBroker, TarantoolBrokerDTO, TarantoolBrokerStorage,
                  core::brokers::UrlLoginFields, "tarantool broker not found: ");

}  // namespace vorn::tarantool
