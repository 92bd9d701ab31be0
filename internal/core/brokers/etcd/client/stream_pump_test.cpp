#include "internal/core/brokers/etcd/client/stream_pump.hpp"
#include "internal/platform/base/threads_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorn::etcd::client {
namespace {

using namespace std::chrono_literals;

using testing::ThreadsOfThisProcess;

// The pump's thread starts with the first thing it has to do, runs it, and ends with the pump or
// with the service's stop; a pump stopped before it had anything to do starts none.
TEST(StreamPumpTest, ItsThreadStartsWithTheFirstPeriodicCall) {
  const size_t before = ThreadsOfThisProcess();
  std::stop_source service;
  {
    StreamPump pump(service.get_token(), nullptr);
    EXPECT_EQ(ThreadsOfThisProcess(before), before) << "an idle pump holds no thread";
    std::atomic<int> calls{0};
    pump.Every(10ms, {}, [&] { return ++calls < 3; });
    EXPECT_EQ(ThreadsOfThisProcess(before + 1), before + 1);
    for (int i = 0; i < 500 && calls < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(calls.load(), 3);
    service.request_stop();
    pump.Stop();
    EXPECT_EQ(ThreadsOfThisProcess(before), before);
  }
  {
    std::stop_source ended;
    StreamPump pump(ended.get_token(), nullptr);
    ended.request_stop();
    std::atomic<int> calls{0};
    pump.Every(1ms, {}, [&] { return ++calls > 0; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(ThreadsOfThisProcess(before), before);
  }
}


// The framing of a watch stream: complete lines go out, blank ones are skipped, a line not yet
// ended waits for more bytes.
TEST(WatchFramingTest, CompleteLinesOnlyAndBlanksSkipped) {
  struct Case {
    std::string pending;
    std::vector<std::string_view> lines;
    size_t used;
  };
  const std::vector<Case> cases = {
      {"", {}, 0},
      {R"({"result":{}})", {}, 0},
      {"{\"a\":1}\n{\"b\"", {R"({"a":1})"}, 8},
      {"\n \r\n\t\n{\"x\":2}\r\n", {"{\"x\":2}\r"}, 15},
      {"a\nb\n", {"a", "b"}, 4},
  };
  for (const auto& c : cases) {
    size_t used = 99;
    EXPECT_EQ(CompleteLines(c.pending, &used), c.lines) << c.pending;
    EXPECT_EQ(used, c.used) << c.pending;
  }
}

}  // namespace
}  // namespace vorn::etcd::client
