#include "internal/core/brokers/adapter_base.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/core/service/brokers/brokers_test_support.hpp"

namespace vorn::core::brokers {
namespace {

struct Stored {
  std::string name;
  std::string url;
};

TEST(BrokerStoreChangeTest, NamesRemovedNewAndChangedBrokers) {
  struct Case {
    const char* what;
    std::vector<Stored> stored;
    std::vector<Stored> next;
    std::vector<std::string> removed;
    std::vector<std::string> changed;
    std::vector<std::string> replaced_urls;
  };
  const Case cases[] = {
      {"nothing stored", {}, {{"a", "u1"}}, {}, {"a"}, {}},
      {"unchanged", {{"a", "u1"}}, {{"a", "u1"}}, {}, {}, {}},
      {"changed keeps the stored record", {{"a", "u1"}}, {{"a", "u2"}}, {}, {"a"}, {"u1"}},
      {"removed in name order",
       {{"c", "u"}, {"a", "u"}, {"b", "u"}},
       {{"b", "u"}},
       {"a", "c"},
       {},
       {}},
      {"all at once",
       {{"gone", "u"}, {"same", "u"}, {"moved", "old"}},
       {{"moved", "new"}, {"same", "u"}, {"fresh", "u"}},
       {"gone"},
       {"moved", "fresh"},
       {"old"}},
  };
  for (const Case& c : cases) {
    std::vector<std::shared_ptr<const Stored>> stored;
    for (const Stored& s : c.stored) stored.push_back(std::make_shared<const Stored>(s));
    auto change = ChangeOfStore(stored, c.next,
                                [](const Stored& a, const Stored& b) { return a.url == b.url; });
    EXPECT_EQ(change.removed, c.removed) << c.what;
    EXPECT_EQ(NamesOf(change.changed), c.changed) << c.what;
    std::vector<std::string> urls;
    for (const auto& r : change.replaced) urls.push_back(r->url);
    EXPECT_EQ(urls, c.replaced_urls) << c.what;
  }
}

// A kind's area finds its own adapter in the registry: the registry's error without one, the
// kind's text when the registry holds another class (the stand-in).
TEST(RegisteredAdapterTest, TheKindsOwnAdapterOrWhyNot) {
  AdapterRegistry registry;
  auto own = std::make_shared<testing::FakeAdapter>("OWN");
  registry.Register(own);
  registry.Register(NewUnavailableAdapter("OTHER"));
  struct Case {
    std::string_view type;
    std::shared_ptr<testing::FakeAdapter> adapter;
    std::string error;
  };
  const Case cases[] = {
      {"OWN", own, ""},
      {"OTHER", nullptr, "the Own adapter of this build is not registered"},
      {"NONE", nullptr, "adapter not found for broker type: NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto found = RegisteredAdapter<testing::FakeAdapter>(registry, c.type, "Own");
    if (c.adapter) {
      ASSERT_TRUE(found) << found.error().Text();
      EXPECT_EQ(*found, c.adapter);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vorn::core::brokers
