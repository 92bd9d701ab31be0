// Shortcut texts such as "CommandOrControl+Shift+L" in the accelerator form of the global-shortcut
// library ("<Ctrl><Shift>L").
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::shell {

Result<std::string> ToAccelerator(std::string_view shortcut);

}  // namespace vorn::shell
