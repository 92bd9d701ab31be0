#include "internal/common/websocket/stomp_frame.hpp"

#include <gtest/gtest.h>

namespace vorn::websocket {
namespace {

using std::string_literals::operator""s;

std::vector<Frame> ReadAll(FrameReader& r) {
  std::vector<Frame> out;
  while (true) {
    auto f = r.Next();
    EXPECT_TRUE(f.has_value()) << f.error().Text();
    if (!f || !*f) return out;
    out.push_back(std::move(**f));
  }
}

TEST(FrameReaderTest, ReadsSeveralFramesAndSkipsHeartBeats) {
  FrameReader r;
  r.Feed("\n\r\nSEND\ndestination:/a\nreceipt:1\n\nhello\0\n\nSUBSCRIBE\r\nid:0\r\n\r\n\0\n"s);
  auto frames = ReadAll(r);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].command, "SEND");
  EXPECT_EQ(frames[0].Header("destination"), "/a");
  EXPECT_EQ(frames[0].Header("receipt"), "1");
  EXPECT_EQ(frames[0].body, "hello");
  EXPECT_EQ(frames[1].command, "SUBSCRIBE");
  EXPECT_EQ(frames[1].Header("id"), "0");
  EXPECT_EQ(frames[1].body, "");
  EXPECT_EQ(r.Buffered(), 0u);
}

TEST(FrameReaderTest, JoinsAFrameSplitAcrossPieces) {
  const std::string frame = "SEND\ndestination:/queue/x\ncontent-length:5\n\na\0b\0c\0"s;
  for (size_t cut1 = 1; cut1 + 1 < frame.size(); cut1 += 3) {
    FrameReader r;
    size_t cut2 = (cut1 + frame.size()) / 2;
    r.Feed(frame.substr(0, cut1));
    EXPECT_TRUE(ReadAll(r).empty());
    r.Feed(frame.substr(cut1, cut2 - cut1));
    auto mid = ReadAll(r);
    r.Feed(frame.substr(cut2));
    auto last = ReadAll(r);
    ASSERT_EQ(mid.size() + last.size(), 1u) << "cut at " << cut1;
    const Frame& f = mid.empty() ? last[0] : mid[0];
    EXPECT_EQ(f.body, "a\0b\0c"s);  // content-length keeps NUL bytes in the body
  }
}

TEST(FrameReaderTest, HeadersKeepOrderAndUnescapeExceptInConnect) {
  FrameReader r;
  r.Feed("SEND\ndestination:/a\ndestination:/b\nk\\cx:v\\n1\\\\\\t\n\n\0"s
         "CONNECT\nlogin:a\\cb\n\n\0"s);
  auto frames = ReadAll(r);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Header("destination"), "/a");  // the first one counts
  ASSERT_EQ(frames[0].headers.size(), 3u);
  EXPECT_EQ(frames[0].headers[2].first, "k:x");
  EXPECT_EQ(frames[0].headers[2].second, "v\n1\\\\t");  // an undefined escape stays
  EXPECT_EQ(frames[1].Header("login"), "a\\cb");
}

TEST(FrameReaderTest, RefusesWhatIsNoFrame) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"unknown command", "FOO\n\n\0"s},
      {"lower-case command", "send\n\n\0"s},
      {"header without colon", "SEND\nnocolon\n\n\0"s},
      {"empty header name", "SEND\n:v\n\n\0"s},
      {"content-length not a number", "SEND\ncontent-length:abc\n\n\0"s},
      {"content-length negative", "SEND\ncontent-length:-1\n\n\0"s},
      {"content-length over 32 bits", "SEND\ncontent-length:4294967296\n\nx\0"s},
      {"body not followed by NUL", "SEND\ncontent-length:2\n\nabc\0"s},
  };
  for (const auto& c : cases) {
    FrameReader r;
    r.Feed(c.bytes);
    auto f = r.Next();
    EXPECT_FALSE(f.has_value()) << c.name;
  }
}

TEST(FrameReaderTest, LimitsTheHeadAndTheBody) {
  FrameReader r(FrameReader::Limits{64, 16});
  r.Feed("SEND\nk:" + std::string(100, 'x'));
  EXPECT_FALSE(r.Next().has_value());

  FrameReader body(FrameReader::Limits{64, 16});
  body.Feed("SEND\n\n" + std::string(17, 'x'));
  EXPECT_FALSE(body.Next().has_value());

  FrameReader declared(FrameReader::Limits{64, 16});
  declared.Feed("SEND\ncontent-length:17\n\n");
  EXPECT_FALSE(declared.Next().has_value());

  // A body past the limit is refused also when the whole frame, NUL included, comes in one piece.
  FrameReader whole(FrameReader::Limits{64, 16});
  whole.Feed("SEND\n\n" + std::string(17, 'x') + std::string(1, '\0'));
  auto f = whole.Next();
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().Text(), "stomp: frame body too large");
  FrameReader at_limit(FrameReader::Limits{64, 16});
  at_limit.Feed("SEND\n\n" + std::string(16, 'x') + std::string(1, '\0'));
  auto ok = at_limit.Next();
  ASSERT_TRUE(ok.has_value() && ok->has_value());
  EXPECT_EQ((*ok)->body, std::string(16, 'x'));
}

TEST(EncodeFrameTest, EscapesHeadersExceptInConnectedAndForVersion10) {
  EXPECT_EQ(EncodeFrame("MESSAGE", {{"a:b", "x\ny\\z\r"}}, "body", true),
            "MESSAGE\na\\cb:x\\ny\\\\z\\r\n\nbody\0"s);
  EXPECT_EQ(EncodeFrame("CONNECTED", {{"version", "1.2"}}, "", true), "CONNECTED\nversion:1.2\n\n\0"s);
  EXPECT_EQ(EncodeFrame("ERROR", {{"message", "a: b\nc"}}, "", false), "ERROR\nmessage:a: b c\n\n\0"s);
}

TEST(EncodeFrameTest, AFrameBuiltOnASharedEndIsTheWholeFrame) {
  // A message sent to many sessions is encoded in two parts; the bytes must be those of the frame
  // encoded whole, for both header forms.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lead;  // the per-receiver headers
    std::map<std::string, std::string> own;                 // the message's headers
    std::string body;
  };
  const Case cases[] = {
      {"plain", {{"destination", "/topic/t"}, {"message-id", "1"}}, {{"content-type", "text/plain"}},
       "hello"},
      {"specials in both parts", {{"destination", "/q:a\\b"}, {"subscription", "s\r\n1"}},
       {{"k:1", "v\nw"}, {"z", "\\"}}, "x:y\n"},
      {"no own headers, empty body", {{"destination", "/t"}}, {}, ""},
      {"body with NUL and non-UTF-8 bytes", {{"destination", "/t"}}, {{"a", "b"}}, "a\0b\xFF"s},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> all = c.lead;
    for (const auto& h : c.own) all.push_back(h);
    std::vector<std::pair<std::string_view, std::string_view>> lead(c.lead.begin(), c.lead.end());
    for (bool escape : {true, false}) {
      EXPECT_EQ(EncodeFrameWithEnd("MESSAGE", lead, EncodeFrameEnd(c.own, c.body, escape), escape),
                EncodeFrame("MESSAGE", all, c.body, escape))
          << c.name << (escape ? " (escaped)" : " (1.0)");
    }
  }
}

TEST(SplitForMessagesTest, NeverCutsInsideAUtf8Character) {
  std::string text = std::string(4095, 'a') + "\xC3\xA9" + std::string(10, 'b');  // é at 4095
  auto pieces = SplitForMessages(text, 4096, IsValidUtf8(text));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::make_pair(size_t{0}, size_t{4095}));
  EXPECT_EQ(pieces[1], std::make_pair(size_t{4095}, size_t{12}));

  std::string bytes = std::string(4095, 'a') + "\xFF\xFE";
  EXPECT_FALSE(IsValidUtf8(bytes));
  auto raw = SplitForMessages(bytes, 4096, false);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].second, 4096u);
}

}  // namespace
}  // namespace vorn::websocket
