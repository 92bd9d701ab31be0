// The parameter values of a message to send: the message's parameters (with the user's stored
// values over the same keys) generated afresh, one text per key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkg/models/params.gen.hpp"

namespace vorn::core::params {

class Service;

// Empty without a service or parameters; a parameter without key, or whose value cannot be
// written as JSON, is left out.
std::map<std::string, std::string> MessageParamValues(
    Service* service, const std::optional<std::vector<models::Param>>& params);

}  // namespace vorn::core::params
