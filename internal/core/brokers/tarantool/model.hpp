// The Tarantool kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::tarantool {

inline constexpr std::string_view kType = "TARANTOOL";

using TarantoolFields = core::brokers::UrlLoginFields;

struct TarantoolBroker : core::model::BaseBroker, TarantoolFields {};
struct TarantoolBrokerDTO : core::model::BrokerDTOBase, TarantoolFields {};

struct TarantoolStoreText {
  static constexpr std::string_view kNotFound = "tarantool broker not found: ";
};
using TarantoolBrokerStorage =
    core::brokers::KindBrokerStorage<TarantoolBroker, TarantoolStoreText>;

}  // namespace vorn::tarantool
