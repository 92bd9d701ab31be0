#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "src/shell/service_manager.hpp"
#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

using testing::LogCapture;

// A loopback HTTP fixture answering each request with the next status of its list (the last one
// repeats); a status of 0 accepts the request and never answers.
class HealthFixture {
 public:
  explicit HealthFixture(std::vector<int> statuses) : statuses_(std::move(statuses)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HealthFixture() {
    stop_ = true;
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[2048];
      ssize_t n = ::read(c, buf, sizeof buf);
      (void)n;
      int status = statuses_[std::min<size_t>(requests_, statuses_.size() - 1)];
      ++requests_;
      if (status == 0) {
        held_.push_back(c);
        continue;
      }
      std::string resp =
          fmt::format("HTTP/1.1 {} X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK", status);
      (void)::write(c, resp.data(), resp.size());
      ::close(c);
    }
  }

  std::vector<int> statuses_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::vector<int> held_;
  std::thread thread_;
};

ReadinessOptions Fast(uint16_t port) {
  ReadinessOptions o = DefaultReadinessOptions(port);
  o.pause = std::chrono::milliseconds(50);
  o.limit_seconds = 5;
  o.request_timeout = std::chrono::milliseconds(1000);
  return o;
}

TEST(ShellReadiness, ReadyAtTheFirstProbe) {
  HealthFixture server({200});
  LogCapture capture;
  std::vector<bool> events;
  ASSERT_TRUE(WaitForBackend(Fast(server.port()), [&](bool ok) { events.push_back(ok); }));
  EXPECT_EQ(events, std::vector<bool>{true});
  EXPECT_EQ(capture.Messages(),
            (std::vector<std::string>{
                fmt::format(
                    "Ожидание готовности backend-сервиса (http://127.0.0.1:{}/health) — таймаут 5с",
                    server.port()),
                "Backend-сервис готов к работе! (0с, 1 попыток)"}));
}

TEST(ShellReadiness, UnavailableAnswersAreRetried) {
  HealthFixture server({503, 503, 204});
  LogCapture capture;
  std::vector<bool> events;
  ASSERT_TRUE(WaitForBackend(Fast(server.port()), [&](bool ok) { events.push_back(ok); }));
  EXPECT_EQ(events, (std::vector<bool>{false, false, true}));
  auto m = capture.Messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1], "Попытка 1: HTTP 503 Service Unavailable (0с)");
  EXPECT_EQ(m[2], "Попытка 2: HTTP 503 Service Unavailable (0с)");
  EXPECT_EQ(m[3], "Backend-сервис готов к работе! (0с, 3 попыток)");
}

TEST(ShellReadiness, NoBackendEndsWithTheTimeout) {
  ReadinessOptions o = Fast(testing::FreePort());
  o.limit_seconds = 1;
  o.pause = std::chrono::milliseconds(200);
  LogCapture capture;
  int events = 0;
  auto r = WaitForBackend(o, [&](bool ok) {
    EXPECT_FALSE(ok);
    ++events;
  });
  ASSERT_FALSE(r);
  // One more pass than probes: the last pass only finds the limit passed.
  EXPECT_EQ(r.error().Text(),
            fmt::format("Таймаут: backend-сервис не ответил за 1с ({} попыток). Проверьте логи "
                        "backend.log.",
                        events + 1));
  EXPECT_GE(events, 5);
  EXPECT_TRUE(capture.HasPrefix("Попытка 1: "));
  EXPECT_FALSE(capture.HasPrefix("Попытка 1: HTTP"));
}

TEST(ShellReadiness, HangingProbeIsCutByTheRequestLimit) {
  HealthFixture server({0, 200});
  ReadinessOptions o = Fast(server.port());
  o.request_timeout = std::chrono::milliseconds(300);
  std::vector<bool> events;
  ASSERT_TRUE(WaitForBackend(o, [&](bool ok) { events.push_back(ok); }));
  EXPECT_EQ(events, (std::vector<bool>{false, true}));
}

TEST(ShellReadiness, StopEndsTheWait) {
  ReadinessOptions o = Fast(testing::FreePort());
  o.pause = std::chrono::milliseconds(10000);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto r = WaitForBackend(
      o, [](bool) {}, stop.get_token());
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrWaitStopped));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(ShellReadiness, EndedBackendStopsTheWaitEvenWhenSomethingAnswers) {
  HealthFixture other_program({200});
  ReadinessOptions o = Fast(other_program.port());
  o.backend_ended = [] { return std::optional<std::string>("Some(1)"); };
  std::vector<bool> events;
  auto r = WaitForBackend(o, [&](bool ok) { events.push_back(ok); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            fmt::format("Backend-сервис завершился до готовности (код: Some(1)): порт {} занят "
                        "другой программой. Освободите порт и запустите приложение снова. "
                        "Проверьте логи backend-error.log.",
                        other_program.port()));
  EXPECT_TRUE(events.empty());
}

TEST(ShellReadiness, AnswerOfAnotherProgramIsAFailedProbe) {
  HealthFixture other_program({200});
  ReadinessOptions o = Fast(other_program.port());
  o.limit_seconds = 1;
  o.pause = std::chrono::milliseconds(200);
  o.backend_listens = [] { return false; };
  LogCapture capture;
  std::vector<bool> events;
  auto r = WaitForBackend(o, [&](bool ok) { events.push_back(ok); });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find(fmt::format("Порт {} занят другой программой.",
                                              other_program.port())),
            std::string::npos)
      << r.error().Text();
  EXPECT_FALSE(events.empty());
  for (bool e : events) EXPECT_FALSE(e);
  EXPECT_TRUE(capture.Has(fmt::format(
      "Попытка 1: на порту {} отвечает другая программа, не backend-сервис (0с)",
      other_program.port())));
}

TEST(ShellReadiness, StatusReasonPhrases) {
  EXPECT_EQ(StatusWithReason(503), "503 Service Unavailable");
  EXPECT_EQ(StatusWithReason(404), "404 Not Found");
  EXPECT_EQ(StatusWithReason(599), "599");
}

}  // namespace
}  // namespace vorn::shell
