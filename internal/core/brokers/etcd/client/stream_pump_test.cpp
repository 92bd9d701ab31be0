// The framing of a watch stream: complete lines go out, blank ones are skipped, a line not yet
// ended waits for more bytes.
#include "internal/core/brokers/etcd/client/stream_pump.hpp"

#include <gtest/gtest.h>

namespace vorn::etcd::client {
namespace {

TEST(WatchFramingTest, CompleteLinesOnlyAndBlanksSkipped) {
  struct Case {
    std::string pending;
    std::vector<std::string_view> lines;
    size_t used;
  };
  const std::vector<Case> cases = {
      {"", {}, 0},
      {R"({"result":{}})", {}, 0},
      {"{\"a\":1}\n{\"b\"", {R"({"a":1})"}, 8},
      {"\n \r\n\t\n{\"x\":2}\r\n", {"{\"x\":2}\r"}, 15},
      {"a\nb\n", {"a", "b"}, 4},
  };
  for (const auto& c : cases) {
    size_t used = 99;
    EXPECT_EQ(CompleteLines(c.pending, &used), c.lines) << c.pending;
    EXPECT_EQ(used, c.used) << c.pending;
  }
}

}  // namespace
}  // namespace vorn::etcd::client
