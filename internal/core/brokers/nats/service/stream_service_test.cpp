#include "internal/core/brokers/nats/service/stream_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/core/brokers/nats/client/hostile_nats_test_support.hpp"

namespace vorn::nats {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

TEST(ListAllTest, PagesThatNeverReachTheirTotalEndAtABoundWithAnError) {
  // Every page holds one more name and claims a total never reached, after `delay`.
  auto endless = [](std::chrono::milliseconds delay) {
    return [delay](HostilePeer& p, const std::string& reply, const std::string& sid) {
      if (p.Pause(delay))
        p.Send(client::Msg(reply, sid, R"({"total":1000000000,"streams":["s"]})"));
    };
  };
  ListBounds pages;
  pages.max_pages = 5;
  ListBounds time;
  time.max_time = 500ms;
  ListBounds entries;
  entries.max_entries = 3;
  struct Case {
    std::string name;
    ListBounds bounds;
    std::chrono::milliseconds delay;
    std::string error;
  };
  const Case cases[] = {
      {"pages", pages, 0ms, "nats: STREAM.NAMES: the listing did not end within 5 pages"},
      {"time", time, 100ms, "nats: STREAM.NAMES: the listing did not end within 500 ms"},
      {"entries", entries, 0ms, "nats: STREAM.NAMES: more than 3 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<HostileServer>(client::Nats(endless(c.delay)));
    client::ConnectOptions o;
    o.url = "nats://" + server->Address();
    auto conn = client::Connection::Open(o);
    ASSERT_TRUE(conn) << conn.error().Text();
    const auto start = std::chrono::steady_clock::now();
    auto r = ListAll({}, **conn, "STREAM.NAMES", "streams", std::nullopt, c.bounds);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    server.reset();
    (*conn)->Close();
  }
}

}  // namespace
}  // namespace vorn::nats
