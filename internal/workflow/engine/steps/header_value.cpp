#include "internal/workflow/engine/steps/header_value.hpp"

namespace vorn::workflow::engine::steps {

Status CheckHeaderValue(std::string_view name, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Fail("header " + Quote(name) + ": value holds CR, LF or NUL");
  }
  return {};
}

}  // namespace vorn::workflow::engine::steps
