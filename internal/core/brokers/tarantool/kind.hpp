// The Tarantool kind's descriptor, registered from the list of kinds (kinds.cpp).
#pragma once

#include "internal/core/brokers/kind.hpp"

namespace vorn::tarantool {

const core::brokers::KindDescriptor& Kind();

}  // namespace vorn::tarantool
