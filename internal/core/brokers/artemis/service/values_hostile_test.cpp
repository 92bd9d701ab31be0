// The values a Jolokia endpoint gives as JSON texts (a queue's messages, its configuration) from a
// server that answers badly: the inner text is read within the answer bounds as the answer that
// carried it was, so a text of millions of small values fails before they are built.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "internal/core/brokers/artemis/client/api_client.hpp"
#include "internal/core/brokers/artemis/service/values.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::artemis {
namespace {

using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

// An exec answer whose value is the text "[1,1,...]" of `count` numbers.
HostileHttpServer::Shape TextOfNumbers(size_t count) {
  HostileHttpServer::Shape s;
  s.first = R"({"status":200,"value":"[1)";
  s.piece = ",1";
  s.times = count - 1;
  s.last = R"(]"})";
  const size_t length = s.first.size() + s.piece.size() * s.times + s.last.size();
  s.head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(length) + "\r\n\r\n";
  return s;
}

TEST(ArtemisValuesHostileTest, AJsonTextOfMillionsOfValuesFailsWithinTheBounds) {
  client::ApiClient api(httpclient::Client::New(httpclient::ServiceOptions()));
  auto o = vorn::testing::CallAgainst(TextOfNumbers(30u << 20), [&](const std::string& url) {
    return api.Exec({}, url + "/jolokia", "u", "p", "q", "listMessages", {})
        .and_then([](const json::Value& v) { return ParseJSONString(&v); });
  });
  ASSERT_FALSE(o.ok);
  EXPECT_NE(o.error.find("answer takes more than " + std::to_string(limits::kMaxAnswerBytes) +
                         " bytes of values"),
            std::string::npos)
      << o.error;
  EXPECT_LE(o.heap_growth, vorn::testing::kHostileAnswerHeapBound);
  std::cout << "a 60 MiB JSON text: peak heap growth " << o.heap_growth / kMiB << " MiB\n";
}

}  // namespace
}  // namespace vorn::artemis
