/*
 * Drives the logger through its public calls and checks the exact text it hands to a sink, in both
 * the tab-separated console form and the JSON form. Most tests give an in-memory sink to a Logger,
 * log a few records and then read the captured strings back, one string per record. The fatal test
 * is different: it runs in a child process and reads that process's error output. Further tests
 * cover level names, building a logger from configuration strings and swapping the process-wide
 * logger.
 */
#include "internal/platform/log/logger.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace vorn::log {
namespace {

using namespace std::chrono_literals;

// Keeps every record; the appends are deliberately unguarded so that only the logger's own
// serialisation keeps concurrent records apart.
class CaptureSink : public Sink {
 public:
  // Copies the view into a string of its own, so a captured record stays readable after Write
  // returns.
  void Write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Sets TZ for the test's lifetime.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

bool Matches(const std::string& s, const std::string& re) {
  return std::regex_match(s, std::regex(re));
}

TEST(Logger, ConsoleLine) {
  // POSIX zone strings give the hours to add to reach UTC, so XYZ-3 has to show up as +0300 in the
  // time column.
  ScopedTz tz("XYZ-3");  // three hours east of UTC
  auto sink = std::make_shared<CaptureSink>();
  Logger logger(Level::kDebug, Logger::Format::kConsole, sink);
  // Has to stay directly above the call it measures: the caller column is checked against this
  // exact number.
  int line = __LINE__ + 1;
  logger.Info("starting server", {F("port", "21820")});
  logger.Debug("no fields");
  logger.Info("kinds", {F("n", 42), F("ratio", 0.5), F("ok", true), F("elapsed", 10s),
                        F("s", "<a>\"b\"\n"), F("big", uint64_t{1} << 40), F("neg", -1.25)});
  ASSERT_EQ(sink->lines.size(), 3u);
  std::string caller = "log/logger_test.cpp:" + std::to_string(line);
  EXPECT_TRUE(Matches(sink->lines[0], R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+0300\tINFO\t)" +
                                          caller + "\tstarting server\t\\{\"port\":\"21820\"\\}\n"))
      << sink->lines[0];
  EXPECT_TRUE(Matches(sink->lines[1], R"(\S+\tDEBUG\tlog/logger_test\.cpp:\d+\tno fields\n)"))
      << sink->lines[1];
  std::string fields = sink->lines[2].substr(sink->lines[2].rfind('\t') + 1);
  EXPECT_EQ(fields, R"({"n":42,"ratio":0.5,"ok":true,"elapsed":"10s","s":"\u003ca\u003e\"b\"\n",)"
                    R"("big":1099511627776,"neg":-1.25})"
                    "\n");
}

TEST(Logger, ConsoleStackTraceFromWarnOn) {
  auto sink = std::make_shared<CaptureSink>();
  Logger logger(Level::kDebug, Logger::Format::kConsole, sink);
  logger.Info("info");
  logger.Warn("warn", {F("error", "boom")});
  logger.Error("error");
  ASSERT_EQ(sink->lines.size(), 3u);
  EXPECT_EQ(std::count(sink->lines[0].begin(), sink->lines[0].end(), '\n'), 1);
  for (int i : {1, 2}) {
    const std::string& rec = sink->lines[i];
    size_t first_nl = rec.find('\n');
    ASSERT_NE(first_nl, rec.size() - 1) << rec;  // more lines follow the record
    EXPECT_EQ(rec.back(), '\n');
    EXPECT_NE(rec.find("\n\t", first_nl), std::string::npos) << rec;
  }
  EXPECT_NE(sink->lines[1].find("\tWARN\t"), std::string::npos);
  EXPECT_NE(sink->lines[1].find("\twarn\t{\"error\":\"boom\"}\n"), std::string::npos);
}

TEST(Logger, JsonLine) {
  auto sink = std::make_shared<CaptureSink>();
  Logger logger(Level::kDebug, Logger::Format::kJson, sink);
  auto before = std::chrono::system_clock::now();
  int line = __LINE__ + 1;
  // In JSON the duration 1500ms is the bare number 1.5, in seconds, where the console form writes
  // a quoted text with a unit.
  logger.Info("hello", {F("port", "21820"), F("elapsed", 1500ms), F("ok", false)});
  logger.Warn("careful");
  logger.Error("failed", {F("error", "x")});
  ASSERT_EQ(sink->lines.size(), 3u);

  std::smatch m;
  // The raw strings need the re delimiter because the pattern itself contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  std::regex re(R"re(\{"level":"info","ts":(\d+\.\d+),"caller":"log/logger_test\.cpp:(\d+)",)re"
                R"re("msg":"hello","port":"21820","elapsed":1\.5,"ok":false\}\n)re");
  ASSERT_TRUE(std::regex_match(sink->lines[0], m, re)) << sink->lines[0];
  double ts = std::stod(m[1].str());
  double now = std::chrono::duration<double>(before.time_since_epoch()).count();
  EXPECT_NEAR(ts, now, 5.0);
  EXPECT_EQ(std::stoi(m[2].str()), line);

  // Warn has no stack trace in this form; error has one under "stacktrace", after the fields.
  EXPECT_TRUE(Matches(sink->lines[1], R"(\{"level":"warn",[^\n]*"msg":"careful"\}\n)"))
      << sink->lines[1];
  // Excluding raw newlines inside stacktrace proves that the trace's line breaks are escaped, so
  // the record stays one line.
  EXPECT_TRUE(
      Matches(sink->lines[2],
              R"(\{"level":"error",[^\n]*"msg":"failed","error":"x","stacktrace":"[^\n]+"\}\n)"))
      << sink->lines[2];
}

// Masks apply to the message and the text fields of each form, in order, to every occurrence;
// other fields and the field names stay as they are.
TEST(Logger, MasksHideTextsInMessagesAndTextFields) {
  for (auto format : {Logger::Format::kConsole, Logger::Format::kJson}) {
    auto sink = std::make_shared<CaptureSink>();
    Logger logger(Level::kDebug, format, sink);
    logger.Info("before pw=Secr3t", {F("error", "Secr3t")});
    logger.SetMasks({{"user:Secr3t@", "user:****@"}, {"Secr3t", "****"}, {"", "never"}});
    logger.Info("dial user:Secr3t@h and Secr3t", {F("error", "Secr3t, Secr3t"), F("Secr3t", 7)});
    // A new list replaces the old one instead of adding to it, so an empty list ends the masking.
    logger.SetMasks({});
    logger.Info("after Secr3t");
    ASSERT_EQ(sink->lines.size(), 3u);
    EXPECT_NE(sink->lines[0].find("pw=Secr3t"), std::string::npos) << sink->lines[0];
    const std::string& masked = sink->lines[1];
    EXPECT_NE(masked.find("dial user:****@h and ****"), std::string::npos) << masked;
    EXPECT_NE(masked.find(R"("error":"****, ****")"), std::string::npos) << masked;
    EXPECT_NE(masked.find(R"("Secr3t":7)"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("never"), std::string::npos) << masked;
    EXPECT_NE(sink->lines[2].find("after Secr3t"), std::string::npos) << sink->lines[2];
  }
  // The first rule turns a-b-a into aa-b-aa without looking again at what it inserted, and the
  // second then gives aa-a-aa; the a it makes is not sent back through the first rule.
  EXPECT_EQ(ApplyMasks("a-b-a", {{"a", "aa"}, {"b", "a"}}), "aa-a-aa");
}

TEST(Logger, LevelFilter) {
  auto sink = std::make_shared<CaptureSink>();
  Logger logger(Level::kWarn, Logger::Format::kConsole, sink);
  EXPECT_FALSE(logger.Enabled(Level::kInfo));
  EXPECT_TRUE(logger.Enabled(Level::kError));
  logger.Debug("d");
  logger.Info("i");
  logger.Warn("w");
  logger.Error("e");
  // Sent through Log directly; the checks below run only if a DPanic record is written without
  // ending the process.
  logger.Log(Level::kDPanic, "dp", {}, Caller::Here());
  ASSERT_EQ(sink->lines.size(), 3u);
  EXPECT_NE(sink->lines[0].find("\tWARN\t"), std::string::npos);
  EXPECT_NE(sink->lines[1].find("\tERROR\t"), std::string::npos);
  EXPECT_NE(sink->lines[2].find("\tDPANIC\t"), std::string::npos);
}

TEST(Logger, JsonSamplesPerLevelAndMessage) {
  auto sink = std::make_shared<CaptureSink>();
  Logger json(Level::kDebug, Logger::Format::kJson, sink);
  // The changing field i does not split the count, since level and message alone form the key. As
  // i starts at 0, the 100th record carries 99 and the 200th carries 199.
  for (int i = 0; i < 250; ++i) json.Info("same", {F("i", i)});
  for (int i = 0; i < 150; ++i) json.Debug("same");
  for (int i = 0; i < 5; ++i) json.Info("other");
  // Info "same": records 1..100 and the 200th; debug "same": 1..100; "other": all five.
  ASSERT_EQ(sink->lines.size(), 101u + 100u + 5u);
  EXPECT_NE(sink->lines[99].find("\"i\":99}"), std::string::npos);
  EXPECT_NE(sink->lines[100].find("\"i\":199}"), std::string::npos);

  auto console_sink = std::make_shared<CaptureSink>();
  Logger console(Level::kDebug, Logger::Format::kConsole, console_sink);
  for (int i = 0; i < 250; ++i) console.Info("same");
  EXPECT_EQ(console_sink->lines.size(), 250u);
}

TEST(Logger, ConcurrentRecordsStayWhole) {
  auto sink = std::make_shared<CaptureSink>();
  Logger logger(Level::kDebug, Logger::Format::kConsole, sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&logger, t] {
      // Eight threads with 200 records each give the 1600 lines expected below; a lost or torn
      // append shows up as a wrong count or a malformed line.
      for (int i = 0; i < 200; ++i) logger.Info("tick", {F("t", t), F("i", i)});
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(sink->lines.size(), 1600u);
  for (const auto& l : sink->lines) {
    ASSERT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
    ASSERT_NE(l.find("\tINFO\t"), std::string::npos) << l;
    ASSERT_EQ(l.compare(l.rfind('\t'), 6, "\t{\"t\":"), 0) << l;
    ASSERT_EQ(l.substr(l.size() - 2), "}\n") << l;
  }
}

TEST(Logger, FatalWritesAndExitsWithOne) {
  // The block runs in a child process, and the pattern is searched in what that child writes to
  // stderr, so a Logger built without a sink must write there and Fatal must exit with code 1.
  EXPECT_EXIT(
      {
        Logger logger(Level::kInfo, Logger::Format::kConsole);
        logger.Fatal("server error", {F("error", "address in use")});
      },
      ::testing::ExitedWithCode(1),
      "FATAL\t[^\t]+\tserver error\t\\{\"error\":\"address in use\"\\}");
}

TEST(LogLevel, ParseTable) {
  struct Case {
    const char* text;
    Level level;
  } cases[] = {
      {"debug", Level::kDebug},  {"DEBUG", Level::kDebug}, {"info", Level::kInfo},
      {"", Level::kInfo},        {"Warn", Level::kWarn},   {"warning", Level::kWarn},
      {"WARNING", Level::kWarn}, {"error", Level::kError}, {"dpanic", Level::kDPanic},
      {"PANIC", Level::kPanic},  {"fatal", Level::kFatal},
  };
  for (const auto& c : cases) {
    auto l = ParseLevel(c.text);
    ASSERT_TRUE(l) << c.text;
    EXPECT_EQ(*l, c.level) << c.text;
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"verbose", R"(unrecognized level: "verbose")"},
      {" info", R"(unrecognized level: " info")"},
      {"a\"b\n", R"(unrecognized level: "a\"b\n")"},
  };
  // Surrounding spaces are not trimmed at this layer, and the offending text is quoted with
  // escapes, so a quote and a newline stay visible in the message.
  for (const auto& b : bad) {
    auto l = ParseLevel(b.text);
    ASSERT_FALSE(l) << b.text;
    EXPECT_EQ(l.error().Text(), b.error);
  }
}

TEST(NewLogger, LevelAndFormat) {
  auto sink = std::make_shared<CaptureSink>();
  // NewLogger trims the level before parsing it, where ParseLevel alone refuses a leading space.
  auto warn = NewLogger("  WARN ", "console", sink);
  ASSERT_TRUE(warn);
  EXPECT_FALSE((*warn)->Enabled(Level::kInfo));
  EXPECT_TRUE((*warn)->Enabled(Level::kWarn));

  for (const char* blank : {"", "   "}) {
    auto debug = NewLogger(blank, "", sink);
    ASSERT_TRUE(debug);
    EXPECT_TRUE((*debug)->Enabled(Level::kDebug));
  }

  auto bad = NewLogger(" Verbose", "console", sink);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), R"(invalid log.level "verbose": unrecognized level: "verbose")");

  auto json = NewLogger("info", " JSON ", sink);
  ASSERT_TRUE(json);
  (*json)->Info("j");
  auto text = NewLogger("info", "text", sink);
  ASSERT_TRUE(text);
  (*text)->Info("c");
  ASSERT_EQ(sink->lines.size(), 2u);
  EXPECT_EQ(sink->lines[0].rfind("{\"level\":\"info\"", 0), 0u) << sink->lines[0];
  EXPECT_NE(sink->lines[1].find("\tINFO\t"), std::string::npos) << sink->lines[1];
}

TEST(ProcessLogger, InstallReplacesTheDefault) {
  auto sink = std::make_shared<CaptureSink>();
  // Install takes over the logger by unique_ptr, and L() has to return that same one for the
  // record to reach this sink.
  Install(std::make_unique<Logger>(Level::kDebug, Logger::Format::kConsole, sink));
  L().Debug("through the process logger");
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_NE(sink->lines[0].find("\tthrough the process logger\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn::log
