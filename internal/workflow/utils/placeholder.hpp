// Run-variable placeholders: "%{" name "}" (the name trimmed; "%{}" is none). Placeholders of
// names that are not among the variables stay as they are; inserted text is not scanned again.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/context/runtime/store.hpp"

namespace vorn::workflow::utils {

using TextVariables = std::map<std::string, std::string, std::less<>>;

std::string ReplacePercentBraces(std::string_view text, const TextVariables& vars);

// Each placeholder of a present (non-null) variable becomes the variable's JSON text: a text a
// quoted JSON string, a number its JSON number, lists and maps their JSON.
std::string SubstitutePercentBracesJSONLiterals(std::string_view text,
                                                const context::runtime::Variables& vars);

}  // namespace vorn::workflow::utils
