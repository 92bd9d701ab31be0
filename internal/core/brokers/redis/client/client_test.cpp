/*
 * Tests the reply parser on literal wire bytes, then the client against a local server that
 * answers wrongly, too much or too slowly. The parser tests feed a ReplyReader directly and
 * compare values or error texts. The server tests start a HostileServer for each case with a
 * script that plays the peer, and check the error along with the time taken, and for single
 * commands the growth of memory too. TextOf needs no server and is checked on replies built by
 * hand.
 */
#include "internal/core/brokers/redis/client/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/hostile_server.hpp"

namespace vorn::redis::client {
namespace {

using namespace std::chrono_literals;
using testing::HostilePeer;
using testing::HostileServer;

// What one answer may add to the heap beyond the answer cap: read buffers and bookkeeping.
constexpr size_t kSlack = size_t{8} << 20;

// Feeds the bytes in pieces of `step`, the last one possibly shorter, and expects the reader to
// end between replies. A step of 0 would loop forever.
std::vector<Reply> ReadAll(std::string_view wire, size_t step) {
  ReplyReader reader;
  std::vector<Reply> out;
  for (size_t i = 0; i < wire.size(); i += step) {
    auto st = reader.Feed(wire.substr(i, step), out);
    EXPECT_TRUE(st) << st.error().Text();
  }
  EXPECT_TRUE(reader.Idle());
  return out;
}

TEST(ReplyReaderTest, ReadsEveryTypeWhateverTheSplitOfTheBytes) {
  // Nine replies in a row: a status, an error, an integer, a string with a line end inside, an
  // empty string, the two nil forms, an empty array and a nested array.
  const std::string wire =
      "+OK\r\n-ERR wrong\r\n:-42\r\n$5\r\nhe\r\nl\r\n$0\r\n\r\n$-1\r\n*-1\r\n*0\r\n"
      "*2\r\n$1\r\n7\r\n*2\r\n:1\r\n*1\r\n+x\r\n";
  // A step of 1 cuts inside every header and every CRLF, the odd steps move the cuts around, and
  // the full size delivers all replies in one Feed.
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, wire.size()}) {
    auto r = ReadAll(wire, step);
    ASSERT_EQ(r.size(), 9u) << step;
    EXPECT_EQ(r[0].type, Reply::Type::kStatus);
    EXPECT_EQ(r[0].str, "OK");
    EXPECT_EQ(r[1].type, Reply::Type::kError);
    EXPECT_EQ(r[1].str, "ERR wrong");
    EXPECT_EQ(r[2].integer, -42);
    EXPECT_EQ(r[3].str, "he\r\nl");  // a string holds any bytes, CRLF included
    EXPECT_EQ(r[4].type, Reply::Type::kString);
    EXPECT_EQ(r[4].str, "");
    // $-1 and *-1 both read as nil, whereas $0 above and *0 below are values that are present but
    // empty.
    EXPECT_TRUE(r[5].IsNil());
    EXPECT_TRUE(r[6].IsNil());
    EXPECT_EQ(r[7].type, Reply::Type::kArray);
    EXPECT_TRUE(r[7].elements.empty());
    ASSERT_EQ(r[8].elements.size(), 2u);
    EXPECT_EQ(r[8].elements[0].str, "7");
    ASSERT_EQ(r[8].elements[1].elements.size(), 2u);
    // The last reply is ["7", [1, ["x"]]], so this path goes through three arrays.
    EXPECT_EQ(r[8].elements[1].elements[1].elements[0].str, "x");
  }
}

TEST(ReplyReaderTest, RefusesMalformedAndOversizedRepliesBeforeTakingTheirMemory) {
  struct Case {
    std::string wire;
    std::string error;
  };
  const std::string deep = testing::Repeated("*1\r\n", 600);
  // The first three inputs stop right after a header, so the refusal has to come from the claimed
  // size alone. In "$3\r\nabcd" the d stands where the CR belongs, and the number of 41 digits
  // fails by its length.
  const Case cases[] = {
      {"*100000000\r\n", "a reply array of 100000000 elements is over the limit"},
      {"$1073741824\r\n", "a reply string of 1073741824 bytes is over the limit"},
      {"*3\r\n$9999999999\r\n", "a reply string of 9999999999 bytes is over the limit"},
      {deep, "nested deeper than 512 levels"},
      {"?what\r\n", "malformed reply: a reply beginning with byte 0x3f"},
      {"$3\r\nabcd\r\n", "malformed reply: a string not ended by CRLF"},
      {"$x\r\n", "malformed reply: the length or number \"x\""},
      {"$-2\r\n", "malformed reply: the length -2"},
      {":1" + std::string(40, '0') + "\r\n", "malformed reply: a header too long"},
      {"+OK\rX", "malformed reply: a line not ended by CRLF"},
  };
  for (const Case& c : cases) {
    ReplyReader reader;
    std::vector<Reply> out;
    auto st = reader.Feed(c.wire, out);
    ASSERT_FALSE(st) << c.wire.substr(0, 20);
    // Looks for a part of the text, as the expected errors here leave out the prefix or the
    // ending.
    EXPECT_NE(st.error().Text().find(c.error), std::string::npos) << st.error().Text();
  }
}

TEST(ReplyReaderTest, CountsTheElementsAndBytesItHoldsAsTheyArrive) {
  // Ten strings of 40 bytes: their records and texts pass 1000 bytes before the last arrives.
  ReplyReader small(1000, 1000, 8);
  std::vector<Reply> out;
  std::string wire = "*10\r\n";
  // The texts come to only 10 * 40 = 400 bytes, so the bound of 1000 is passed only if the records
  // of the elements are counted as well.
  for (int i = 0; i < 10; ++i) wire += "$40\r\n" + std::string(40, 'v') + "\r\n";
  auto st = small.Feed(wire, out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "redis: the reply is over the limit of 1000 bytes");
  // The element bound holds across nested arrays, each claim within what is left.
  ReplyReader few(1 << 20, 10, 8);
  // The outer array has 2 members and the inner ones 4 each: 10 in all, 11 with the outer array
  // itself.
  st = few.Feed("*2\r\n*4\r\n:1\r\n:2\r\n:3\r\n:4\r\n*4\r\n:1\r\n:2\r\n:3\r\n:4\r\n", out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "redis: the reply has more than 10 elements");
  // The replies of one exchange are held together: two strings of 600 bytes pass 1000.
  ReplyReader pair(1000, 10, 8);
  std::vector<Reply> two;
  // The second string lacks its closing CRLF, which does not matter: its header already claims 600
  // bytes when 600 of the 1000 are taken.
  st = pair.Feed("$600\r\n" + std::string(600, 'a') + "\r\n$600\r\n" + std::string(600, 'b'), two);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "redis: a reply string of 600 bytes is over the limit of 1000 bytes");
  // The first string was complete and stays in the output although the same Feed failed.
  EXPECT_EQ(two.size(), 1u);
  // A simple line without end grows only to the bound.
  ReplyReader line(1000, 10, 8);
  st = line.Feed("+" + std::string(2000, 'a'), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "redis: the reply is over the limit of 1000 bytes");
  // Three of the readers wrote to this vector; none of them may leave a partly read reply in it.
  EXPECT_TRUE(out.empty());
}

// The server of a case: reads the command, then answers as the script says.
struct HostileCase {
  std::string name;
  HostileServer::Script script;
  std::string error;
  // Shows that a timeout was really waited out: 2900 ms leaves a little room below the default
  // command limit of 3000. It is 0 where the call should fail at once.
  std::chrono::milliseconds at_least;
  std::chrono::milliseconds within;
};

TEST(ClientHostileServerTest, AnswersOverTheBoundsWrongOrSlowFailTheCallInTimeAndMemory) {
  // The scripts capture these strings by reference, so they are declared ahead of the servers that
  // use them.
  const std::string ones = testing::Repeated(":1\r\n", 4096);
  const std::string nested = testing::Repeated("*1\r\n", 4096);
  const HostileCase cases[] = {
      {"an array claiming 100,000,000 elements",
       [&](HostilePeer& p) {
         p.ReadUntil("\r\n");
         // After the claim the server keeps sending, so a client that went on reading would show
         // in the time and memory measured.
         if (p.Send("*100000000\r\n")) p.SendForever(ones);
       },
       "redis: a reply array of 100000000 elements is over the limit", 0ms, 2000ms},
      {"a string of 1 GB",
       [](HostilePeer& p) {
         p.ReadUntil("\r\n");
         if (p.Send("$1073741824\r\n")) p.SendForever(std::string(65536, 'x'));
       },
       "redis: a reply string of 1073741824 bytes is over the limit", 0ms, 2000ms},
      {"an array whose members each hold more",
       [&](HostilePeer& p) {
         p.ReadUntil("\r\n");
         // The claim of 900000 elements is itself accepted. Each member is an array of two
         // integers, and their growing total is what reaches the byte bound.
         if (p.Send("*900000\r\n")) p.SendForever(testing::Repeated("*2\r\n:1\r\n:2\r\n", 2048));
       },
       "redis: the reply is over the limit of 67108864 bytes", 0ms, 20000ms},
      {"a status line without end",
       [](HostilePeer& p) {
         p.ReadUntil("\r\n");
         // A status line announces no length, so only the count of bytes received can stop it.
         if (p.Send("+")) p.SendForever(std::string(65536, 'a'));
       },
       "redis: the reply is over the limit of 67108864 bytes", 0ms, 20000ms},
      {"nesting without end",
       [&](HostilePeer& p) {
         p.ReadUntil("\r\n");
         p.SendForever(nested);
       },
       "redis: the reply is nested deeper than 512 levels", 0ms, 2000ms},
      {"a truncated string",
       [](HostilePeer& p) {
         p.ReadUntil("\r\n");
         // Ten bytes are claimed and three sent before the script ends, so the client must report
         // the close and not a short string.
         p.Send("$10\r\nabc");
       },
       "redis: the server closed the connection", 0ms, 2000ms},
      {"a byte every 2 s",
       [](HostilePeer& p) {
         p.ReadUntil("\r\n");
         // Each byte comes within 3 s of the one before, but the seventh would arrive only after
         // 12 s. A limit on single reads would let this pass; the limit on the whole exchange ends
         // it at 3 s.
         for (char c : std::string("+PONG\r\n")) {
           if (!p.Send(std::string(1, c)) || !p.Pause(2000ms)) return;
         }
       },
       "redis: i/o timeout", 2900ms, 6000ms},
      {"silence",
       [](HostilePeer& p) {
         p.ReadUntil("\r\n");
         p.Silence();
       },
       "redis: i/o timeout", 2900ms, 6000ms},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.script);
    Settings s;
    s.address = server.Address();
    Client client(s);
    // Starts as a failure with a text that no case expects, so a call that did not take place
    // fails the test.
    Result<Reply> r = Fail("not called");
    const auto [took, growth] = testing::MeasureCall(c.name, [&] { r = client.Do({}, {"PING"}); });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find(c.error), std::string::npos) << r.error().Text();
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.within);
    EXPECT_LT(growth, limits::kMaxAnswerBytes + kSlack);
  }
}

TEST(ClientHostileServerTest, ReplyShapesAndScansThatNeverEndAreErrorsNamingTheCommand) {
  // Answers every command with the reply the case gives, after `delay`.
  auto answering = [](std::string reply, std::chrono::milliseconds delay = 0ms) {
    // Captured by value, because the returned script outlives the parameters of this lambda.
    return [reply, delay](HostilePeer& p) {
      while (true) {
        std::string got = p.ReadUntil("\r\n", 3000ms);
        // Nothing read within 3 s, or a client that has gone, ends the script and with it the
        // server's side of the connection.
        if (got.empty()) return;
        // Reads the rest of the command: each argument ends with CRLF.
        got += p.Read(1, 20ms);
        if (!p.Pause(delay) || !p.Send(reply)) return;
      }
    };
  };
  struct ShapeCase {
    std::string name;
    std::string reply;
    ScanBounds bounds;
    std::chrono::milliseconds delay;
    std::string error;
  };
  ScanBounds few;
  // The server always answers with cursor 1, so five passes are made and the sixth is refused.
  few.max_passes = 5;
  ScanBounds brief;
  // Every answer takes at least 200 ms, so 600 ms are used up by the third pass at the latest, far
  // from the default bound on passes.
  brief.max_time = 600ms;
  ScanBounds two;
  // Each pass brings the same name "k". Duplicates count, so the third pass goes over the bound.
  two.max_names = 2;
  const ShapeCase cases[] = {
      {"an integer", ":7\r\n", {}, 0ms, "redis: SCAN: the reply is not a cursor and a list"},
      {"one element", "*1\r\n$1\r\n0\r\n", {}, 0ms, "the reply is not a cursor and a list"},
      {"an integer cursor", "*2\r\n:0\r\n*0\r\n", {}, 0ms, "the reply is not a cursor and a list"},
      {"names not a list", "*2\r\n$1\r\n0\r\n:3\r\n", {}, 0ms, "not a cursor and a list"},
      {"a name that is an array",
       "*2\r\n$1\r\n0\r\n*1\r\n*0\r\n",
       {},
       0ms,
       "redis: SCAN: a name in the reply is array"},
      {"a cursor that never returns to 0 (passes)", "*2\r\n$1\r\n1\r\n*1\r\n$1\r\nk\r\n", few, 0ms,
       "redis: SCAN: the cursor did not return to 0 within 5 passes"},
      {"a cursor that never returns to 0 (time)", "*2\r\n$1\r\n1\r\n*0\r\n", brief, 200ms,
       "redis: SCAN: the cursor did not return to 0 within 600 ms"},
      {"more names than the bound", "*2\r\n$1\r\n1\r\n*1\r\n$1\r\nk\r\n", two, 0ms,
       "redis: SCAN: more than 2 names"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(answering(c.reply, c.delay));
    Settings s;
    s.address = server.Address();
    Client client(s);
    const auto start = std::chrono::steady_clock::now();
    // The empty token cannot be stopped, and the empty pattern leaves MATCH out of the command.
    auto r = ScanNames({}, client, "", c.bounds);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find(c.error), std::string::npos) << r.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // A text expected, another type given.
  struct TextCase {
    Reply::Type type;
    std::string error;
  };
  const TextCase texts[] = {
      {Reply::Type::kInteger, "redis: INFO: the reply is an integer, not a text"},
      {Reply::Type::kArray, "redis: INFO: the reply is an array, not a text"},
      {Reply::Type::kNil, "redis: INFO: the reply is a nil, not a text"},
  };
  for (const TextCase& t : texts) {
    Reply r;
    r.type = t.type;
    auto text = TextOf(r, "INFO");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), t.error);
  }
  // The accepted case: a string reply hands out its text unchanged.
  Reply ok;
  ok.type = Reply::Type::kString;
  ok.str = "# Server";
  EXPECT_EQ(TextOf(ok, "INFO").value(), "# Server");
}

}  // namespace
}  // namespace vorn::redis::client
