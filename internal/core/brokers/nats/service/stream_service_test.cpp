#include "internal/core/brokers/nats/service/stream_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/core/brokers/nats/client/hostile_nats_test_support.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::nats {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

auto ConnectTo(const HostileServer& server) {
  client::ConnectOptions o;
  o.url = "nats://" + server.Address();
  return client::Connection::Open(o);
}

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
    auto conn = ConnectTo(*server);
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

// A page the server does not give (silence, an error answer) fails the listing with the reason,
// never an empty or partial list.
TEST(ListAllTest, APageThatFailsIsAnErrorNotAnEmptyList) {
  auto second_page_fails = [](std::string answer) {
    return [answer, page = 0](HostilePeer& p, const std::string& reply,
                              const std::string& sid) mutable {
      if (page++ == 0) {
        p.Send(client::Msg(reply, sid, R"({"total":2,"offset":0,"streams":["s"]})"));
      } else if (!answer.empty()) {
        p.Send(client::Msg(reply, sid, answer));
      }
    };
  };
  const struct {
    std::string name, answer, error;
  } cases[] = {
      {"silence", "", "nats: STREAM.NAMES: Timeout"},
      {"an error answer",
       R"({"type":"io.nats.jetstream.api.v1.stream_names_response","error":)"
       R"({"code":503,"err_code":10039,"description":"jetstream not enabled"}})",
       "nats: STREAM.NAMES: jetstream not enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<HostileServer>(client::Nats(second_page_fails(c.answer)));
    auto conn = ConnectTo(*server);
    ASSERT_TRUE(conn) << conn.error().Text();
    Result<std::vector<json::Value>> r;
    const auto cost = vorn::testing::CostOf(
        [&] { r = ListAll({}, **conn, "STREAM.NAMES", "streams", std::nullopt, ListBounds{}); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_LT(cost.took, 15s);
    EXPECT_LE(cost.heap_growth, vorn::testing::kSlowAnswerHeapBound);
    server.reset();
    (*conn)->Close();
  }
}

}  // namespace
}  // namespace vorn::nats
