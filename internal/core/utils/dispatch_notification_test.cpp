/*
 * Tests the notification routine with in-memory fakes for its user getter, its sender and the log
 * sink. Notify runs the routine on the fixture's fakes, and the tests then read what
 * FakeNotifications recorded and which lines reached the sink. Switches on the fakes choose
 * between a returned error and a thrown exception, so both ways of failing are covered for each
 * collaborator. Recorded notifications and lines add up within a test, which is why later checks
 * look at the last entry or the total.
 */
#include "internal/core/utils/dispatch_notification.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "internal/platform/log/logger.hpp"

// Until the platform logger is part of this build, a minimal one writes "LEVEL msg key=value".
#if !__has_include("internal/platform/log/logger.cpp")
namespace vorn::log {
struct Logger::Impl {
  std::shared_ptr<Sink> sink;
};
Logger::Logger(Level level, Format, std::shared_ptr<Sink> sink)
    : level_(level), impl_(std::make_unique<Impl>(Impl{std::move(sink)})) {}
Logger::~Logger() = default;
void Logger::Log(Level level, std::string_view msg, Fields fields, Caller) {
  if (!Enabled(level) || !impl_->sink) return;
  // The level's number is the index here, so the names must keep the order of the Level enum.
  static constexpr const char* kNames[] = {"DEBUG",  "INFO",  "WARN", "ERROR",
                                           "DPANIC", "PANIC", "FATAL"};
  std::string line = fmt::format("{} {}", kNames[static_cast<int>(level)], msg);
  for (const auto& f : fields) {
    // Fields that hold something other than a string are left out of the line.
    if (const auto* s = std::get_if<std::string>(&f.value))
      line += fmt::format(" {}={}", f.key, *s);
  }
  impl_->sink->Write(line + "\n");
}
void Logger::Flush() {}
void Logger::Fatal(std::string_view msg, Fields fields, Caller c) {
  Log(Level::kFatal, msg, fields, c);
  std::abort();
}
}  // namespace vorn::log
#endif

namespace vorn::core::utils {
namespace {

using ::testing::HasSubstr;

// Keeps the written lines in memory; the mutex covers writes and reads, and Get returns a copy, so
// a caller's list doesn't change with later writes.
class Lines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class FakeUsers : public NotificationUserGetter {
 public:
  Result<model::UserEntity> GetUser() override {
    // When both switches are set, the returned error wins over the exception.
    if (fail) return Fail("user not found");
    if (throws) throw std::runtime_error("boom");
    return model::UserEntity{1, "vorn-user", Time::Now(), "{}"};
  }
  bool fail = false;
  bool throws = false;
};

class FakeNotifications : public NotificationSender {
 public:
  struct Sent {
    std::optional<std::string> sender;
    int64_t receiver;
    std::string sub_type;
    std::vector<std::string> args;
  };
  Status SendNotification(const std::optional<std::string>& sender,
                          const model::UserEntity& receiver, std::string_view sub_type,
                          const std::vector<std::string>& args) override {
    // Both failures leave before the push, so sent holds successful notifications only.
    if (throws) throw std::logic_error("no receiver");
    if (fail) return Fail("database is locked");
    sent.push_back({sender, receiver.id, std::string(sub_type), args});
    return {};
  }
  std::vector<Sent> sent;
  bool fail = false;
  bool throws = false;
};

class DispatchNotificationTest : public ::testing::Test {
 protected:
  // The logger shares the sink with lines_, which is declared before logger_ and so is already
  // built when the logger takes it.
  DispatchNotificationTest()
      : lines_(std::make_shared<Lines>()),
        logger_(log::Level::kDebug, log::Logger::Format::kConsole, lines_) {}
  void Notify(int64_t iterations, std::optional<Error> err = std::nullopt,
              bool with_logger = true) {
    NotifyMessageDispatchResult(&users_, &notes_, with_logger ? &logger_ : nullptr, "kafka-1",
                                "orders", iterations, err);
  }
  FakeUsers users_;
  FakeNotifications notes_;
  std::shared_ptr<Lines> lines_;
  log::Logger logger_;
};

TEST_F(DispatchNotificationTest, OneNotificationForASendOfSeveralIterations) {
  // One iteration and none both stay below the two that a notification needs.
  Notify(1);
  Notify(0);
  EXPECT_TRUE(notes_.sent.empty());

  Notify(5);
  ASSERT_EQ(notes_.sent.size(), 1u);
  EXPECT_EQ(notes_.sent[0].sub_type, "MESSAGES_SENT");
  EXPECT_EQ(notes_.sent[0].args, (std::vector<std::string>{"kafka-1", "5", "orders"}));
  EXPECT_EQ(notes_.sent[0].receiver, 1);
  EXPECT_FALSE(notes_.sent[0].sender.has_value());

  Notify(5, Error("broker unreachable"));
  ASSERT_EQ(notes_.sent.size(), 2u);
  EXPECT_EQ(notes_.sent[1].sub_type, "MESSAGES_FAILED");
  EXPECT_EQ(notes_.sent[1].args,
            (std::vector<std::string>{"kafka-1", "broker unreachable", "orders"}));
  // A failed message send alone writes no log line; only trouble with the notification itself
  // does.
  EXPECT_TRUE(lines_->Get().empty());
}

TEST_F(DispatchNotificationTest, UnknownUserIsLoggedAtDebugOnly) {
  users_.fail = true;
  Notify(3);
  EXPECT_TRUE(notes_.sent.empty());
  auto lines = lines_->Get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("DEBUG"));
  EXPECT_THAT(lines[0], HasSubstr("message notification skipped: cannot resolve user"));
  EXPECT_THAT(lines[0], HasSubstr("user not found"));

  users_.fail = false;
  users_.throws = true;
  Notify(3);
  // The exception's own text, boom, follows the wrapper's prefix, and back() picks this second
  // line, after the one from the returned error.
  EXPECT_THAT(lines_->Get().back(), HasSubstr("panic while resolving notification user: boom"));
}

TEST_F(DispatchNotificationTest, FailedSendIsLoggedAtWarnAndNeverEscapes) {
  notes_.fail = true;
  Notify(2);
  auto lines = lines_->Get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("WARN"));
  EXPECT_THAT(lines[0], HasSubstr("failed to send message notification"));
  EXPECT_THAT(lines[0], HasSubstr("database is locked"));
  EXPECT_THAT(lines[0], HasSubstr("kafka-1"));
  EXPECT_THAT(lines[0], HasSubstr("orders"));

  notes_.fail = false;
  notes_.throws = true;
  Notify(2);
  EXPECT_THAT(lines_->Get().back(), HasSubstr("panic while sending notification: no receiver"));
  Notify(2, std::nullopt, /*with_logger=*/false);  // silent without a logger
  // One line came from the returned error and one from the exception; the last call had no logger
  // and added none.
  EXPECT_EQ(lines_->Get().size(), 2u);
}

TEST_F(DispatchNotificationTest, MissingCollaboratorsMeanNothingHappens) {
  // Five iterations would be enough for a notification, so the missing pointer alone is what stops
  // each call.
  NotifyMessageDispatchResult(&users_, nullptr, &logger_, "k", "p", 5, std::nullopt);
  NotifyMessageDispatchResult(nullptr, &notes_, &logger_, "k", "p", 5, std::nullopt);
  EXPECT_TRUE(notes_.sent.empty());
  EXPECT_TRUE(lines_->Get().empty());
}

}  // namespace
}  // namespace vorn::core::utils
