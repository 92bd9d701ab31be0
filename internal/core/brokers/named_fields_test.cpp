#include "internal/core/brokers/named_fields.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::core::brokers {
namespace {

struct Counts {
  std::optional<int64_t> a, b, c;
};

constexpr NamedField<Counts, std::optional<int64_t>> kCounts[] = {
    {&Counts::a, "first"}, {&Counts::b, "second"}, {&Counts::c, "third"}};

// Each listed field gets what its member reads as, a missing member included; the members are
// read in the table's order.
TEST(NamedFieldsTest, EachFieldTakesItsMember) {
  const std::map<std::string, int64_t> answer{{"first", 1}, {"third", -3}, {"other", 9}};
  std::vector<std::string> asked;
  Counts out;
  out.b = 5;
  FillNamed(out, kCounts, [&](std::string_view name) -> std::optional<int64_t> {
    asked.emplace_back(name);
    auto it = answer.find(std::string(name));
    if (it == answer.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(out.a, 1);
  EXPECT_EQ(out.b, std::nullopt);
  EXPECT_EQ(out.c, -3);
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace vorn::core::brokers
