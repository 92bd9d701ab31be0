// The Redis kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::redis {

inline constexpr std::string_view kType = "REDIS";

VORN_KIND_RECORDS(RedisBroker, RedisBrokerDTO, RedisBrokerStorage, core::brokers::UrlLoginFields,
                  "redis broker not found: ");

}  // namespace vorn::redis
