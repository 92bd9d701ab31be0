/*
 * Checks how a kind's read and send steps are built over a service object, and how a descriptor
 * finds that object when its steps are made. The service here logs its calls as text, so a case
 * compares whole call lists and also catches a call too many. Steps over a null service have no
 * read but keep a send, which answers with an error. The last test covers the wording for missing
 * selector members and needs no service.
 */
#include "internal/core/brokers/service_steps.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::core::brokers {
namespace {

// A kind's service: it offers one candidate per read and records what it was asked.
struct Shelf {
  std::vector<std::string> calls;

  Result<Candidates> Read(const CallContext&, const json::Value& selector, const ReadQuery& q) {
    calls.push_back("read " + SelectorText(selector, "shelfName") + " " + q.order);
    return Candidates{{std::nullopt, "on the shelf"}};
  }
  Status Put(const CallContext&, std::string_view broker, std::string_view first,
             std::string_view second, const std::string& message) {
    // The sender passes the parent before the name, so broker b, parent p and queue q log as "put
    // b/p/q body"; swapped arguments would show here.
    calls.push_back(fmt::format("put {}/{}/{} {}", broker, first, second, message));
    return {};
  }
};

using ShelfSend = MessageSendTo<std::string>;

// The kind's template send over its send of one message: the body to the queue at its parent.
TemplateSender ShelfSenderOver(ShelfSend send) {
  return [send = std::move(send)](const CallContext& ctx, const TemplateMessage& m) -> Status {
    // The check runs when a message is sent, not when the steps are built, so a kind without its
    // service still has a send step that can say why it fails.
    if (!send) return Fail("shelf sender is not configured");
    return send(ctx, m.broker, m.parent, m.name, std::string(m.body));
  };
}

// A read given as a plain function that takes the service first.
Result<Candidates> ReadShelf(Shelf& shelf, const CallContext& ctx, const json::Value& selector,
                             const ReadQuery& q) {
  return shelf.Read(ctx, selector, q);
}

// ShelfOf is a template argument below and can carry no state of its own, so the service it
// returns has to live at namespace scope.
std::shared_ptr<Shelf> the_shelf;  // what ShelfOf finds

std::shared_ptr<Shelf> ShelfOf(const KindStepsContext&) { return the_shelf; }
KindSteps ShelfStepsOver(std::shared_ptr<Shelf> shelf) {
  return StepsOn(std::move(shelf), ReadShelf, ShelfSenderOver, &Shelf::Put);
}

TEST(ServiceStepsTest, ReadsAndSendsGoToTheServiceAndWithoutOneNeitherDoes) {
  const struct {
    bool service, sends;
    std::vector<std::string> calls;  // the service's, after one read and one send
    std::string send_error;          // "" when the send succeeds; "-" when there is none
  } cases[] = {
      {true, true, {"read s NEWEST_FIRST", "put b/p/q body"}, ""},
      {false, true, {}, "shelf sender is not configured"},
      {true, false, {"read s NEWEST_FIRST"}, "-"},
      {false, false, {}, "-"},
  };
  const json::Value selector = json::Parse(R"({"shelfName":"s"})").value();
  const TemplateMessage message{"b", "q", "p", "body", nullptr};
  for (const auto& c : cases) {
    auto shelf = c.service ? std::make_shared<Shelf>() : nullptr;
    KindSteps steps = c.sends ? StepsOn(shelf, ReadShelf, ShelfSenderOver, &Shelf::Put)
                              : StepsOn(shelf, &Shelf::Read);
    SCOPED_TRACE(::testing::Message() << "service " << c.service << ", sends " << c.sends);
    EXPECT_EQ(steps.read != nullptr, c.service);
    if (steps.read) {
      auto read = steps.read({}, selector, {{}, "BACKWARD", "NEWEST_FIRST", nullptr});
      ASSERT_TRUE(read) << read.error().Text();
      ASSERT_EQ(read->size(), 1u);
      EXPECT_EQ((*read)[0].body, "on the shelf");
    }
    // Whether there is a send depends on a sender being given, not on the service: the second case
    // has no service and still gets one.
    EXPECT_EQ(steps.send == nullptr, c.send_error == "-");
    if (steps.send) {
      Status sent = steps.send({}, message);
      EXPECT_EQ(sent ? "" : sent.error().Text(), c.send_error);
    }
    EXPECT_EQ(shelf ? shelf->calls : std::vector<std::string>{}, c.calls);
  }
}

TEST(ServiceStepsTest, TheDescriptorTakesTheRulesAndTheStepsOverTheServiceFound) {
  static constexpr SelectorRule kRules[] = {{"SHELF", "shelf", {"brokerName", "shelfName"}}};
  KindDescriptor kind;
  AddStepsOver<ShelfOf, ShelfStepsOver>(kind, kRules);
  ASSERT_EQ(kind.read_selectors.size(), 1u);
  EXPECT_EQ(kind.read_selectors[0].type, "SHELF");
  ASSERT_NE(kind.new_steps, nullptr);

  the_shelf = nullptr;
  KindSteps none = kind.new_steps({});
  EXPECT_EQ(none.read, nullptr);
  EXPECT_EQ(none.send({}, {"b", "q", "", "x", nullptr}).error().Text(),
            "shelf sender is not configured");

  // The same descriptor is asked again: the service is looked up at each new_steps call, not fixed
  // when the steps were added.
  the_shelf = std::make_shared<Shelf>();
  KindSteps found = kind.new_steps({});
  ASSERT_TRUE(found.send({}, {"b", "q", "", "x", nullptr}));
  EXPECT_EQ(the_shelf->calls, std::vector<std::string>{"put b//q x"});
  the_shelf = nullptr;
}

// The text of a selector without its members: the type in lower case, the members in words.
TEST(ServiceStepsTest, ASelectorRuleNamesItsMembersInWords) {
  // The prefix comes from the first field, not the second: KSQLDB gives "ksqldb" although the
  // second field is "ksql". Commas separate the members and "and" stands before the last one.
  const struct {
    SelectorRule rule;
    std::string missing;
  } cases[] = {
      {{"SHELF", "shelf", {"shelfName"}}, "shelf: shelfName required"},
      {{"SHELF", "shelf", {"brokerName", "shelfName"}}, "shelf: brokerName and shelfName required"},
      {{"KSQLDB", "ksql", {"brokerName", "rowName", "shelfName"}},
       "ksqldb: brokerName, rowName and shelfName required"},
      {{"Shelf_2", "shelf", {"a", "b", "c", "d"}}, "shelf_2: a, b, c and d required"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule.Missing(), c.missing);
}

}  // namespace
}  // namespace vorn::core::brokers
