#include "internal/workflow/engine/steps/header_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::workflow::engine::steps {
namespace {

TEST(HeaderValueTest, LineBreaksAndNulAreRefused) {
  struct Case {
    std::string value;
    bool ok;
  } cases[] = {
      {"", true},
      {"text/plain; charset=utf-8", true},
      {"tab\tand unicode \xE2\x80\xA8 pass", true},
      {"a\r\nX-Injected: 1", false},
      {"a\nb", false},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"trailing\n", false},
  };
  for (const auto& c : cases) {
    auto r = CheckHeaderValue("X-Trace", c.value);
    EXPECT_EQ(r.has_value(), c.ok) << c.value;
    if (!r) {
      EXPECT_EQ(r.error().Text(), "header \"X-Trace\": value holds CR, LF or NUL");
    }
  }
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
