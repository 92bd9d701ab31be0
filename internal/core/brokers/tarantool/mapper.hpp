// The Tarantool kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "tarantool.username" and
// "tarantool.password".
#pragma once

#include <string>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/brokers/tarantool/model.hpp"

namespace vorn::tarantool {

class TarantoolMapper : public core::brokers::UrlLoginMapper<TarantoolBrokerDTO, TarantoolBroker> {
 public:
  TarantoolMapper() : UrlLoginMapper(kType, "tarantool.") {}
};

}  // namespace vorn::tarantool
