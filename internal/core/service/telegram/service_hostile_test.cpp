// The chat bot's sender against a bot API that answers badly: an error answer without end is cut
// at the answer bound, one dripped a byte at a time ends at the request's time limit, and neither
// error carries the bot's token.
#include <gtest/gtest.h>

#include <chrono>

#include "internal/core/service/telegram/service.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::core::service::telegram {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostileHttpServer;

TEST(TelegramHostileTest, BadAnswersFailWithinTheirBoundsWithoutTheToken) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
    std::string error;  // the error holds this
    bool timed = false;
  };
  HostileHttpServer::Shape endless = HostileHttpServer::EndlessChunks();
  endless.head = "HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"endless error body", endless,
       fmt::format("answer larger than {} bytes", limits::kMaxAnswerBytes)},
      {"a byte every 200 ms",
       HostileHttpServer::Drip("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", 200ms),
       "timed out", true},
      {"silence", HostileHttpServer::Silence(), "timed out", true},
  };
  log::Logger logger(log::Level::kError, log::Logger::Format::kJson);
  for (const auto& c : cases) {
    auto o = vorn::testing::CallAgainst(c.shape, [&](const std::string& url) {
      Config cfg;
      cfg.token = "123456:SecretBotToken";
      cfg.chat_id = "-100500";
      cfg.api_base = url;
      cfg.timeout = 1000ms;
      return Service(cfg, logger).SendText("hello");
    });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
    EXPECT_EQ(o.error.find("SecretBotToken"), std::string::npos) << o.error;
    EXPECT_LT(o.took, c.timed ? 5s : 20s) << c.name;
    if (c.timed) EXPECT_GE(o.took, 900ms) << c.name;
    EXPECT_LE(o.heap_growth, vorn::testing::kHostileAnswerHeapBound) << c.name;
  }
}

}  // namespace
}  // namespace vorn::core::service::telegram
