#include "internal/workflow/gateway/conditions.hpp"

#include <gtest/gtest.h>

#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/workflow/placeholders.hpp"

namespace vorn::workflow::gateway {
namespace {

context::runtime::Variables RunVars() {
  context::runtime::Variables v;
  v["retry-count"] = json::Value::Int(3);
  v["zero"] = json::Value::String("0");
  v["no"] = json::Value::String("no");
  v["items"] = *json::Parse(R"(["a", "b"])");
  v["name"] = json::Value::String("Анна");
  v["status"] = json::Value::String("200");
  v["gone"] = json::Value();
  return FlattenVarsForEval(&v);
}

TEST(GatewayConditions, TruthOfConditions) {
  const auto vars = RunVars();
  const struct {
    const char* cond;
    bool want;
  } cases[] = {
      {"true;", true},
      {"  TRUE  ", true},
      {"False", false},
      {"   ", true},
      {"\xEF\xBB\xBF", true},
      {";", true},
      {"retry_count > 2", true},
      {"%{retry-count} > 2", true},
      {"%{retry-count} > 2;", true},
      {"zero", false},
      {"no", true},
      {"len(items) == 2", true},
      {"len(name) == 4", true},
      {"%{status} == \"200\"", true},
      {"status =~ \"^2\\\\d\\\\d$\"", true},
      {"\"a\" in items && !(\"c\" in items)", true},
  };
  for (const auto& c : cases) {
    auto r = EvalConditionBool(c.cond, vars);
    ASSERT_TRUE(r) << c.cond << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.cond;
  }
  EXPECT_EQ(EvalConditionBool("missing > 1", vars).error().Text(), "unknown parameter missing");
  EXPECT_EQ(EvalConditionBool("len(items, name)", vars).error().Text(),
            "len: expected 1 argument, got 2");
  // A placeholder of a null or unknown variable stays, and then reads as no valid expression.
  EXPECT_FALSE(EvalConditionBool("%{gone} == 1", vars));
  EXPECT_FALSE(EvalConditionBool("%{nobody} == 1", vars));
}

TEST(GatewayConditions, BranchChoice) {
  const auto vars = RunVars();
  auto edge = [](const char* to, std::optional<std::string> cond) {
    return OutgoingEdge{to, std::move(cond)};
  };
  const auto t = std::optional<std::string>("true");
  const auto f = std::optional<std::string>("false");
  const std::string none_matched =
      "no branch matched (set conditionExpression on edges or defaultFlow on the gateway)";

  EXPECT_EQ(*ChooseExclusiveOutgoing({edge("X", f), edge("Y", {}), edge("Z", t)}, vars, {}), "Z");
  EXPECT_EQ(*ChooseExclusiveOutgoing({edge("X", f), edge("Y", {}), edge("Z", f)}, vars, "Z"), "Y");
  EXPECT_EQ(*ChooseExclusiveOutgoing({edge("X", f), edge("Z", f)}, vars, "Z"), "Z");
  EXPECT_EQ(*ChooseExclusiveOutgoing({edge("X", f), edge("Y", "  ")}, vars, {}), "Y");
  EXPECT_EQ(ChooseExclusiveOutgoing({edge("X", f)}, vars, "W").error().Text(), none_matched);
  EXPECT_EQ(ChooseExclusiveOutgoing({}, vars, {}).error().Text(), "no outgoing edges");
  EXPECT_EQ(ChooseExclusiveOutgoing({edge("X", "nope > 1")}, vars, {}).error().Text(),
            "unknown parameter nope");

  EXPECT_EQ(*ChooseInclusiveOutgoing({edge("X", t), edge("Y", {}), edge("Z", f)}, vars, {}),
            (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(*ChooseInclusiveOutgoing({edge("X", t), edge("X", {})}, vars, {}),
            std::vector<std::string>{"X"});
  EXPECT_EQ(*ChooseInclusiveOutgoing({edge("X", f), edge("Z", f)}, vars, "Z"),
            std::vector<std::string>{"Z"});
  EXPECT_EQ(ChooseInclusiveOutgoing({edge("X", f)}, vars, {}).error().Text(), none_matched);
}

TEST(GatewayConditions, DefaultTargetAndPlaceholders) {
  EXPECT_EQ(GatewayDefaultTarget(*json::Parse(R"({"defaultFlow": {"targetRef": " Z "}})")), "Z");
  EXPECT_EQ(GatewayDefaultTarget(*json::Parse(R"({"defaultFlow": {"targetRef": "  "}})")),
            std::nullopt);
  EXPECT_EQ(GatewayDefaultTarget(*json::Parse(R"({"defaultFlow": {"sourceRef": "a"}})")),
            std::nullopt);
  EXPECT_EQ(GatewayDefaultTarget(*json::Parse(R"({})")), std::nullopt);

  const TextVariables text = {{"id", "42"}, {"loop", "%{id}"}};
  EXPECT_EQ(ReplacePercentBraces("/items/%{id}/%{ id }/%{x}/%{}/%{loop}", text, kMaxSourceText),
            "/items/42/42/%{x}/%{}/%{id}");
  EXPECT_EQ(ReplacePercentBraces("%{id", text, kMaxSourceText), "%{id");
  context::runtime::Variables vars;
  vars["n"] = json::Value::Int(42);
  vars["s"] = json::Value::String("4\"2");
  vars["null"] = json::Value();
  EXPECT_EQ(SubstitutePercentBracesJSONLiterals("%{n} %{s} %{null}", vars),
            R"(42 "4\"2" %{null})");
}

// A condition's placeholders fill no more than a source the interpreters read: past it the
// condition fails before its text is built.
TEST(GatewayConditions, FilledConditionIsBounded) {
  std::string condition;
  for (int i = 0; i < 2000; ++i) condition += "%{big} == ";
  condition += "\"x\"";
  context::runtime::Variables vars;
  vars["big"] = json::Value::String(std::string(size_t{1} << 20, 'x'));
  auto r = EvalConditionBool(condition, vars);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(text::kErrFilledTooLarge)) << r.error().Text();
}

}  // namespace
}  // namespace vorn::workflow::gateway
