#include "internal/core/brokers/cache_entries.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::core::brokers {
namespace {

// Which entries go and which stay, by key and by value, and that the taken values are moved out
// whole (a pointer taken is the very one the map held).
TEST(CacheEntriesTest, TakeEntriesMovesOutWhatItPicksInTheMapsOrder) {
  using Map = std::map<std::string, std::shared_ptr<int>>;
  struct Case {
    const char* what;
    bool (*pick)(const std::string&, const std::shared_ptr<int>&);
    std::vector<int> taken;
    std::vector<std::string> left;
  } cases[] = {
      {"none",
       [](const std::string&, const std::shared_ptr<int>&) { return false; },
       {},
       {"a", "b", "c", "d"}},
      {"all",
       [](const std::string&, const std::shared_ptr<int>&) { return true; },
       {1, 2, 3, 4},
       {}},
      {"by key",
       [](const std::string& k, const std::shared_ptr<int>&) { return k >= "c"; },
       {3, 4},
       {"a", "b"}},
      {"by value, apart",
       [](const std::string&, const std::shared_ptr<int>& v) { return *v % 2 == 1; },
       {1, 3},
       {"b", "d"}},
  };
  for (const Case& c : cases) {
    Map m{{"a", std::make_shared<int>(1)},
          {"b", std::make_shared<int>(2)},
          {"c", std::make_shared<int>(3)},
          {"d", std::make_shared<int>(4)}};
    const Map before = m;
    std::vector<std::shared_ptr<int>> taken = TakeEntries(m, c.pick);
    std::vector<int> values;
    for (const auto& p : taken) {
      values.push_back(*p);
      EXPECT_EQ(p.use_count(), 2) << c.what;  // this and `before`: none left behind in `m`
    }
    std::vector<std::string> left;
    for (const auto& [k, v] : m) left.push_back(k);
    EXPECT_EQ(values, c.taken) << c.what;
    EXPECT_EQ(left, c.left) << c.what;
  }

  std::mutex mu;
  std::map<int, std::string> all{{1, "x"}, {2, "y"}};
  EXPECT_EQ(TakeAll(mu, all), (std::map<int, std::string>{{1, "x"}, {2, "y"}}));
  EXPECT_TRUE(all.empty());
  EXPECT_TRUE(mu.try_lock());  // let go of
  mu.unlock();
}

// The count is read under the lock, shared where the mutex can be shared.
TEST(CacheEntriesTest, SizeUnderTakesTheLockItCan) {
  const std::map<int, int> m{{1, 1}, {2, 2}};
  std::mutex plain;
  EXPECT_EQ(SizeUnder(plain, m), 2u);
  EXPECT_TRUE(plain.try_lock());
  plain.unlock();

  // Another thread reads under the shared mutex meanwhile: the count is not held up by it.
  std::shared_mutex shared;
  std::promise<void> held, release;
  std::thread reader([&] {
    std::shared_lock lk(shared);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto count = std::async(std::launch::async, [&] { return SizeUnder(shared, m); });
  const bool read_meanwhile = count.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.set_value();
  reader.join();
  EXPECT_TRUE(read_meanwhile);
  EXPECT_EQ(count.get(), 2u);
}

}  // namespace
}  // namespace vorn::core::brokers
