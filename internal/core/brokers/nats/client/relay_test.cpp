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

// The header blocks of JetStream deliveries are kept as they came, however the reads split them;
// other messages' are not, and a link holds them within its bound until they are taken.
TEST(ServerStreamCheckTest, KeepsTheHeaderBlocksOfDeliveries) {
  const std::string frames =
      "HMSG s 1 $JS.ACK.st.c.1.1.1.1.0 20 23\r\nNATS/1.0\r\nA: \r\nB\r\n\r\nabc\r\n"
      "HMSG s 1 _INBOX.x 12 12\r\nNATS/1.0\r\n\r\n\r\n"
      "MSG s 1 $JS.ACK.st.c.1.2.2.1.0 2\r\nno\r\n"
      "HMSG s 1 $JS.ACK.st.c.1.3.3.1.0 12 12\r\nNATS/1.0\r\n\r\n\r\n";
  for (size_t step : {frames.size(), size_t{1}, size_t{7}}) {
    ServerStreamCheck check;
    std::vector<std::pair<std::string, std::string>> blocks;
    for (size_t at = 0; at < frames.size(); at += step) {
      ASSERT_EQ(check.Feed(std::string_view(frames).substr(at, step)), Verdict::kFine);
      for (auto& b : check.TakeHeaderBlocks()) blocks.push_back(std::move(b));
    }
    const std::vector<std::pair<std::string, std::string>> want = {
        {"$JS.ACK.st.c.1.1.1.1.0", "NATS/1.0\r\nA: \r\nB\r\n\r\n"},
        {"$JS.ACK.st.c.1.3.3.1.0", "NATS/1.0\r\n\r\n"}};
    EXPECT_EQ(blocks, want) << step;
  }

  RelayLink link;
  const std::string big(RelayLink::kMaxHeldHeaderBytes / 4, 'h');
  for (int i = 0; i < 5; ++i) link.HoldHeaderBlock("r" + std::to_string(i), big);
  EXPECT_FALSE(link.TakeHeaderBlock("r0"));  // the oldest went over the bound
  EXPECT_EQ(link.TakeHeaderBlock("r4").value_or(""), big);
  EXPECT_FALSE(link.TakeHeaderBlock("r4"));  // taken once
  for (int i = 0; i < 1000; ++i) {
    link.HoldHeaderBlock("t" + std::to_string(i), "b");
    EXPECT_TRUE(link.TakeHeaderBlock("t" + std::to_string(i)));
  }
  EXPECT_EQ(link.TakeHeaderBlock("r1").value_or(""), big);
}

// The first line decides whether the connection goes on in TLS, and what the client is given.
TEST(ReadGreetingTest, TlsWhenTheAddressOrTheServerAsksTheClientGivenAPlainGreeting) {
  const std::string no_tls =
      "nats: the server does not offer TLS, which its tls:// address asks for";
  struct Case {
    std::string name;
    std::string line;
    bool tls_address;
    bool tls;
    std::string given;  // the client's line; the error when `tls` is false and this starts "nats:"
  };
  const Case cases[] = {
      {"a plain greeting", "INFO {\"proto\":1}\r\n", false, false, "INFO {\"proto\":1}\r\n"},
      {"a greeting asking for TLS", "INFO {\"proto\":1,\"tls_required\":true}\r\n", false, true,
       "INFO {\"proto\":1,\"tls_required\":false}\r\n"},
      {"a lower-case verb, a tab and no carriage return",
       "info\t{\"tls_required\":true,\"max_payload\":1048576}\n", false, true,
       "INFO {\"max_payload\":1048576,\"tls_required\":false}\r\n"},
      {"a tls:// address and a server asking for TLS", "INFO {\"tls_required\":true}\r\n", true,
       true, "INFO {\"tls_required\":false}\r\n"},
      {"a tls:// address and a plain server", "INFO {\"proto\":1}\r\n", true, false, no_tls},
      {"a tls:// address and TLS asked as text", "INFO {\"tls_required\":\"true\"}\r\n", true,
       false, no_tls},
      {"a tls:// address and an error for greeting", "-ERR 'maximum connections exceeded'\r\n",
       true, false, no_tls},
      {"an error for greeting goes to the client", "-ERR 'maximum connections exceeded'\r\n", false,
       false, "-ERR 'maximum connections exceeded'\r\n"},
      {"a greeting that is no JSON goes to the client", "INFO {\"tls_required\":tr\r\n", false,
       false, "INFO {\"tls_required\":tr\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = ReadGreeting(c.line, c.tls_address);
    if (c.given.rfind("nats:", 0) == 0) {
      ASSERT_FALSE(g);
      EXPECT_EQ(g.error().Text(), c.given);
      continue;
    }
    ASSERT_TRUE(g) << g.error().Text();
    EXPECT_EQ(g->tls, c.tls);
    EXPECT_EQ(g->line, c.given);
  }
}

}  // namespace
}  // namespace vorn::nats::client
