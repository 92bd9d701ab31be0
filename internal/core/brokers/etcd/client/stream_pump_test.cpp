#include "internal/core/brokers/etcd/client/stream_pump.hpp"
#include "internal/platform/base/threads_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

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

}  // namespace
}  // namespace vorn::etcd::client
