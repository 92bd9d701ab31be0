// The REST client's sends against a server that answers badly: what a multiple send holds of its
// answers stays within its bound however many times it repeats.
#include <gtest/gtest.h>

#include <iostream>

#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "tests/support/gzip_bomb.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::core::rest {
namespace {

using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

class SendHostileTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    service_ = std::make_unique<RequestService>(nullptr, nullptr, nullptr, nullptr, user_, nullptr,
                                                *logger_);
  }
  models::HttpRequestDto Request(const std::string& url) {
    models::HttpRequestDto r;
    r.type = "REQUEST";
    r.url = url;
    return r;
  }
  std::unique_ptr<RequestService> service_;
};

TEST_F(SendHostileTest, AMultipleSendOfGzipBombsKeepsTheLastAnswersWithinItsBound) {
  HostileHttpServer server(vorn::testing::GzipBomb(64 * kMiB));
  Result<std::vector<models::HttpResponseDto>> got;
  const size_t grew = vorn::testing::PeakHeapGrowth(
      [&] { got = service_->SendRequestMultiple(CallContext(), 20, "", Request(server.URL())); });
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 20u);
  size_t held = 0;
  size_t whole = 0;
  for (size_t i = 0; i < got->size(); ++i) {
    const auto& r = (*got)[i];
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(r.size, static_cast<int64_t>(kMaxResponseBody)) << i;
    if (r.body) {
      ++whole;
      held += r.body->data.size();
      EXPECT_EQ(r.headers->at(kTruncatedHeader), std::to_string(kMaxResponseBody)) << i;
      continue;
    }
    // A summary: only answers before the whole ones.
    EXPECT_EQ(whole, 0u) << i;
    EXPECT_EQ(*r.headers, (std::map<std::string, std::string>{
                              {kBodyDroppedHeader, std::to_string(kMaxMultipleSendBytes)}}))
        << i;
  }
  EXPECT_GE(whole, 1u);
  EXPECT_LE(held, kMaxMultipleSendBytes);
  EXPECT_LE(grew, vorn::testing::kHostileAnswerHeapBound);
  std::cout << "20 gzip bombs: " << whole << " answers kept whole, peak heap growth " << grew / kMiB
            << " MiB\n";
}

// A transfer that breaks off inside the body fails the send with its reason: no part of a body is
// answered as if it were whole.
TEST_F(SendHostileTest, ABodyCutShortOrATimeLimitInsideItFailsTheSend) {
  HostileHttpServer::Shape closed = HostileHttpServer::ClaimedLength(1000, "abc");
  closed.hang = false;
  const struct {
    std::string name;
    HostileHttpServer::Shape shape;
    std::string error;  // the error begins so
  } cases[] = {
      {"a body cut short", closed, "request send error: the answer's body was cut short: "},
      {"a time limit inside the body", HostileHttpServer::ClaimedLength(1000, "abc"),
       "request send error: time limit exceeded: "},
  };
  for (const auto& c : cases) {
    auto request = Request("");
    ASSERT_TRUE(request.UnmarshalJSON(R"({"settings": {"requestTimeout": 500}})"));
    request.type = "REQUEST";
    auto o = vorn::testing::CallAgainst(c.shape, [&](const std::string& url) {
      request.url = url;
      return service_->SendRequest(CallContext(), request);
    });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << c.name << ": " << o.error;
    EXPECT_LT(o.took, std::chrono::seconds(5)) << c.name;
    EXPECT_LE(o.heap_growth, vorn::testing::kSlowAnswerHeapBound) << c.name;
  }
}

}  // namespace
}  // namespace vorn::core::rest
