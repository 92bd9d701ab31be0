// The NATS kind's descriptor, registered from the list of kinds (kinds.cpp).
#pragma once

#include "internal/core/brokers/kind.hpp"

namespace vorn::nats {

const core::brokers::KindDescriptor& Kind();

}  // namespace vorn::nats
