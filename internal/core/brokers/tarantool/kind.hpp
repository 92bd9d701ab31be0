// The Tarantool kind's descriptor, registered from the list of kinds (kinds.cpp).
#pragma once

#include "internal/core/brokers/kind.hpp"

namespace vorn::tarantool {

const core::brokers::KindDescriptor& Kind();

// The kind's area at start-up (startup.cpp), the descriptor's `new_area`.
std::unique_ptr<core::brokers::KindArea> NewArea();

}  // namespace vorn::tarantool
