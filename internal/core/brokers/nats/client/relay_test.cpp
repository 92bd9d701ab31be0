#include "internal/core/brokers/nats/client/relay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::nats::client {
namespace {

using Verdict = ServerStreamCheck::Verdict;

TEST(ServerStreamCheckTest, FollowsFramesAsTheClientSplitsThemAndHoldsBackUnfinishedOrFaultyOnes) {
  const std::string over =
      "nats: the server announced a message of 67108865 bytes, over the limit of 67108864 bytes";
  struct Case {
    std::string name;
    std::vector<std::string> reads;  // the stream as it comes, read by read
    Verdict verdict;
    std::string reason;
    std::string held;  // kept from the client: an unfinished message, or all from a fault on
  };
  const std::string kilo(4096, 'x');
  const Case cases[] = {
      {"frames within the bounds",
       {"INFO {\"max_payload\":1048576}\r\nPING\r\n+OK\r\nMSG a 1 5\r\nhello\r\n"
        "HMSG a 1 _INBOX.x 12 14\r\nNATS/1.0\r\n\r\nhi\r\n-ERR 'slow'\r\n"},
       Verdict::kFine,
       "",
       ""},
      {"a payload that looks like a claim is data",
       {"MSG a 1 23\r\nMSG a 1 9999999999999\r\n\r\nPONG\r\n"},
       Verdict::kFine,
       "",
       ""},
      {"a message is held until its payload has come",
       {"PING\r\nMSG a 1 67108864\r\n", kilo},
       Verdict::kFine,
       "",
       "MSG a 1 67108864\r\n" + kilo},
      {"a claim over the bound",
       {"MSG a 1 67108865\r\n"},
       Verdict::kOverBound,
       over,
       "MSG a 1 67108865\r\n"},
      {"a claim split across reads",
       {"PONG\r\nMS", "G a 1 6710", "8865\r", "\n"},
       Verdict::kOverBound,
       over,
       "MSG a 1 67108865\r\n"},
      {"a claim after a payload split across reads",
       {"MSG a 1 10\r\n01234", "56789\r\nmsg a 1 67108865\r\n"},
       Verdict::kOverBound,
       over,
       "msg a 1 67108865\r\n"},
      {"the byte after a payload ends it, the rest of its line is skipped",
       {"MSG a 1 3\r\nabc\nMSG a 1 67108865\r\nPING\r\n"},
       Verdict::kFine,
       "",
       ""},
      {"a lower-case verb and tabs",
       {"hmsg\ta\t1\t_INBOX.x\t12\t67108865\r\n"},
       Verdict::kOverBound,
       over,
       "hmsg\ta\t1\t_INBOX.x\t12\t67108865\r\n"},
      {"a claim of more digits than a number holds",
       {"MSG a 1 123456789012345678901\r\n"},
       Verdict::kOverBound,
       "nats: the server announced a message of more than 9999999999999999999 bytes, over the "
       "limit of 67108864 bytes",
       "MSG a 1 123456789012345678901\r\n"},
      {"a size that is no number",
       {"MSG a 1 -5\r\n"},
       Verdict::kOverBound,
       "nats: the server sent a message line that cannot be read",
       "MSG a 1 -5\r\n"},
      {"a carriage return inside a message line",
       {"MSG a 1 1\r0\r\n"},
       Verdict::kOverBound,
       "nats: the server sent a message line that cannot be read",
       "MSG a 1 1\r0\r\n"},
      {"a line over the bound",
       {"-ERR '", std::string(kMaxControlLine, 'x')},
       Verdict::kOverBound,
       "nats: the server sent a line of more than 1048576 bytes",
       "-ERR '" + std::string(kMaxControlLine, 'x')},
      {"a greeting asking for TLS",
       {"INFO {\"tls_required\":true}\r\n"},
       Verdict::kTlsWanted,
       "",
       ""},
      {"a later INFO asking for TLS",
       {"INFO {}\r\nINFO {\"tls_required\":true}\r\n"},
       Verdict::kFine,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerStreamCheck check;
    uint64_t fed = 0;
    for (const std::string& read : c.reads) {
      check.Feed(read);
      fed += read.size();
    }
    EXPECT_EQ(check.verdict(), c.verdict);
    EXPECT_EQ(check.reason(), c.reason);
    EXPECT_EQ(fed - check.released(), c.held.size());
  }
}

}  // namespace
}  // namespace vorn::nats::client
