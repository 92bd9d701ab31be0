// Lower-casing by ICU's simple (one code point to one code point) case mapping, used where the
// services compare keys and search texts without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// The lower-case form of every code point; bytes that are not UTF-8 stay as they are.
std::string SimpleLower(std::string_view s);

}  // namespace vorn::core
