#include "src/shell/log.hpp"

#include <gtest/gtest.h>

#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ShellLog, LineFormatIsUtcAndZeroPadded) {
  struct Case {
    int64_t t;
    std::string_view target;
    LogLevel level;
    const char* want;
  } cases[] = {
      {1738332309, kTargetPortUtils, LogLevel::kInfo,
       "[2025-01-31][14:05:09][vorn_lib::port_utils][INFO] m"},
      {946684800, kTargetLib, LogLevel::kError, "[2000-01-01][00:00:00][vorn_lib][ERROR] m"},
      {1000000000, "glib", LogLevel::kTrace, "[2001-09-09][01:46:40][glib][TRACE] m"},
      {86399, kTargetServiceManager, LogLevel::kWarn,
       "[1970-01-01][23:59:59][vorn_lib::service_manager][WARN] m"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLogLine(c.t, c.target, c.level, "m"), c.want);
}

TEST(ShellLog, TimeStampsIgnoreTheLocalZone) {
  const char* old = std::getenv("TZ");
  ::setenv("TZ", "Asia/Tokyo", 1);
  ::tzset();
  EXPECT_EQ(FormatLogLine(0, "t", LogLevel::kDebug, "x"), "[1970-01-01][00:00:00][t][DEBUG] x");
  if (old)
    ::setenv("TZ", old, 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

class ShellLogFile : public ::testing::Test {
 protected:
  void SetUp() override { Logger::Get().SetStdout(false); }
  void TearDown() override { Logger::Get().CloseFile(); }
  TempDir dir_;
};

TEST_F(ShellLogFile, OversizedFileIsReplacedWhenOpened) {
  WriteFile(dir_.path() / "app.log", std::string(kMaxLogFileSize, 'x'));
  ASSERT_TRUE(Logger::Get().OpenFile(dir_.path(), nullptr));
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "app.log"), 0u);
  Logger::Get().Write(LogLevel::kInfo, kTargetLib, "first");
  EXPECT_NE(ReadFile(dir_.path() / "app.log").find("[vorn_lib][INFO] first\n"), std::string::npos);
}

TEST_F(ShellLogFile, SmallerFileIsKeptWhenOpened) {
  WriteFile(dir_.path() / "app.log", std::string(kMaxLogFileSize - 1, 'x'));
  ASSERT_TRUE(Logger::Get().OpenFile(dir_.path(), nullptr));
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "app.log"), kMaxLogFileSize - 1);
}

TEST_F(ShellLogFile, LineThatWouldPassTheLimitStartsANewFile) {
  ASSERT_TRUE(Logger::Get().OpenFile(dir_.path(), nullptr));
  const std::string fill(200, 'a');
  const size_t line_size = FormatLogLine(0, kTargetLib, LogLevel::kInfo, fill).size() + 1;
  const size_t prefix = line_size - fill.size() - 1;
  const size_t lines = kMaxLogFileSize / line_size - 1;
  for (size_t i = 0; i < lines; ++i) Logger::Get().Write(LogLevel::kInfo, kTargetLib, fill);
  // A last line that brings the file to exactly the limit is still written to it.
  const size_t rest = kMaxLogFileSize - lines * line_size;
  Logger::Get().Write(LogLevel::kInfo, kTargetLib, std::string(rest - prefix - 1, 'b'));
  const auto path = dir_.path() / "app.log";
  EXPECT_EQ(std::filesystem::file_size(path), kMaxLogFileSize);
  Logger::Get().Write(LogLevel::kInfo, kTargetLib, "after rotation");
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.find(fill), std::string::npos);
  EXPECT_NE(content.find("after rotation\n"), std::string::npos);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
}

TEST_F(ShellLogFile, FileEmptiedInPlaceIsWrittenFromTheStart) {
  ASSERT_TRUE(Logger::Get().OpenFile(dir_.path(), nullptr));
  Logger::Get().Write(LogLevel::kInfo, kTargetLib, "before");
  std::filesystem::resize_file(dir_.path() / "app.log", 0);
  Logger::Get().Write(LogLevel::kInfo, kTargetLib, "after");
  const std::string content = ReadFile(dir_.path() / "app.log");
  EXPECT_EQ(content.find("before"), std::string::npos);
  EXPECT_EQ(content.substr(0, 1), "[");
  EXPECT_NE(content.find("after\n"), std::string::npos);
}

TEST_F(ShellLogFile, UnopenableFileIsReported) {
  std::filesystem::create_directories(dir_.path() / "app.log");  // a folder in its place
  std::string error;
  EXPECT_FALSE(Logger::Get().OpenFile(dir_.path(), &error));
  EXPECT_NE(error.find("app.log"), std::string::npos);
}

}  // namespace
}  // namespace vorn::shell
