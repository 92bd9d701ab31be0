#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/threads_test_support.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/workflow/engine/script.hpp"
#include "internal/workflow/engine/script_step.hpp"
#include "pkg/models/tasks.gen.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::workflow::engine {
namespace {

using namespace std::chrono_literals;

using testing::ThreadsOfThisProcess;

// A runner costs nothing until its first script: its watchdog thread starts with that script,
// still ends a script that runs out of time, and goes with the runner.
TEST(ScriptConcurrentTest, TheWatchdogStartsWithTheFirstScript) {
  const size_t before = ThreadsOfThisProcess();
  {
    ScriptRunner runner(ScriptOptions{.time_limit = 200ms});
    EXPECT_EQ(ThreadsOfThisProcess(before), before) << "a runner that ran nothing holds no thread";
    auto st = runner.RunJavaScript("for (;;) {}",
                                   [](const std::string&, json::Value) -> Status { return {}; });
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kErrScriptTimeLimit)) << st.error().Text();
  }
  // The interpreter may keep helper threads of its own for the process; the watchdog is gone.
  const size_t after_one = ThreadsOfThisProcess();
  {
    ScriptRunner runner(ScriptOptions{.time_limit = 200ms});
    EXPECT_TRUE(runner.RunJavaScript("var x = 1;",
                                     [](const std::string&, json::Value) -> Status { return {}; }));
    EXPECT_EQ(ThreadsOfThisProcess(after_one + 1), after_one + 1);
  }
  EXPECT_EQ(ThreadsOfThisProcess(after_one), after_one);
}

// Several threads run scripts at once, each with its own interpreter context, through one runner
// and one store; one of them is stopped and one runs out of time meanwhile.
TEST(ScriptConcurrentTest, ScriptsOnManyThreads) {
  ScriptRunner runner(ScriptOptions{.time_limit = 300ms});
  context::runtime::Store store;
  constexpr int kThreads = 6;
  constexpr int kRuns = 5;
  for (int t = 0; t < kThreads; ++t) {
    store.Start(t);
    store.MergeVariables(t, {{"base", *json::Parse(std::to_string(t * 100))}});
  }
  ScriptExecutor executor(&store, &runner);

  std::vector<std::string> errors(kThreads + 2);
  std::stop_source stop;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRuns; ++r) {
          models::ScriptPropertiesDto p;
          p.type = "SCRIPT";
          p.script =
              "if (typeof mine !== 'undefined') throw new Error('leaked');\n"
              "var mine = 1; let s = %{base};\n"
              "for (let i = 0; i < 20000; i++) s += i % 2;\n"
              "execution.setVariable('run' + " +
              std::to_string(r) + ", s);";
          if (auto st = executor.Execute(CallContext{}, t, p); !st) {
            errors[t] = st.error().Text();
          }
        }
      });
    }
    threads.emplace_back([&] {
      auto st = runner.RunJavaScript(
          "for (;;) {}", [](const std::string&, json::Value) -> Status { return {}; },
          stop.get_token());
      errors[kThreads] = st ? "finished" : st.error().Text();
    });
    threads.emplace_back([&] {
      auto st = runner.RunJavaScript("while (1) { [1, 2, 3].map(x => x * 2) }",
                                     [](const std::string&, json::Value) -> Status { return {}; });
      errors[kThreads + 1] = st ? "finished" : st.error().Text();
    });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  }

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    auto vars = store.GetContextMap(t);
    ASSERT_TRUE(vars);
    std::string want = "{\"base\":" + std::to_string(t * 100);
    for (int r = 0; r < kRuns; ++r) {
      want += ",\"run" + std::to_string(r) + "\":" + std::to_string(t * 100 + 10000);
    }
    EXPECT_EQ(*json::Encode(*vars), want + "}");
  }
  EXPECT_EQ(errors[kThreads], "script stopped");
  EXPECT_EQ(errors[kThreads + 1], "script ran longer than its time limit of 300 ms");
}

// Runs that each stay under their own limit but together hold more than the runner allows: one
// at least is ended with "out of memory"; the runner serves scripts afterwards.
TEST(ScriptConcurrentTest, RunsTogetherStayUnderTheRunnersLimit) {
  ScriptRunner runner(ScriptOptions{.time_limit = 5s,
                                    .memory_limit_bytes = size_t{128} << 20,
                                    .total_memory_limit_bytes = size_t{160} << 20});
  // About 96 MB each, then the run waits.
  const char* holder =
      "var a = []; for (let i = 0; i < 12; i++) a.push(new Array(1000000).fill(1.5));"
      " for (;;) {}";
  std::vector<std::string> results(2);
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
      threads.emplace_back([&, t] {
        auto st = runner.RunJavaScript(
            holder, [](const std::string&, json::Value) -> Status { return {}; });
        results[t] = st ? "finished" : st.error().Text();
      });
    }
  }
  int out_of_memory = 0;
  for (const auto& r : results) {
    if (r == "out of memory") {
      ++out_of_memory;
    } else {
      EXPECT_EQ(r, "script ran longer than its time limit of 5000 ms");
    }
  }
  EXPECT_GE(out_of_memory, 1);
  std::string after;
  auto st = runner.RunJavaScript("execution.setVariable('x', new Array(1000000).fill(1).length)",
                                 [&](const std::string&, json::Value v) -> Status {
                                   after = json::Serialize(v);
                                   return {};
                                 });
  EXPECT_TRUE(st) << st.error().Text();
  EXPECT_EQ(after, "1000000");
}

// Sixteen runs at once, each allocating without end in one of the ways a script holds memory:
// the runner's total holds (within a tenth) where the interpreter allocates, every run ends with
// "out of memory", and what they held is given back.
TEST(ScriptConcurrentTest, SixteenRunsAllocatingWithoutEndStayWithinTheTotal) {
  ScriptRunner runner(ScriptOptions{.time_limit = 30s});
  const size_t total = runner.options().total_memory_limit_bytes;
  const std::vector<std::string> ways = {
      "var a = []; for (;;) a.push(new Uint8Array(1 << 20).fill(1))",
      "var a = []; for (;;) a.push(new Array(100000).fill(1.5))",
      "var a = []; for (;;) a.push({x: Math.random(), y: [1, 2, 3]})",
      "var s = 'x'.repeat(1 << 16), a = []; for (;;) a.push(s + Math.random())",
  };
  std::vector<std::string> results(16);
  // Each thread's interpreter is started first: what the runs hold is measured from there.
  std::atomic<size_t> started{0};
  std::atomic<bool> go{false};
  std::vector<std::jthread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      auto ignore = [](const std::string&, json::Value) -> Status { return {}; };
      EXPECT_TRUE(runner.RunJavaScript("var started = 1", ignore));
      ++started;
      while (!go) std::this_thread::sleep_for(1ms);
      auto st = runner.RunJavaScript(ways[t % ways.size()], ignore);
      results[t] = st ? "finished" : st.error().Text();
    });
  }
  while (started < results.size()) std::this_thread::sleep_for(1ms);
  const size_t before = vorn::testing::ResidentBytes();
  const size_t peak = vorn::testing::PeakResidentGrowth([&] {
    go = true;
    threads.clear();
  });
  for (size_t t = 0; t < results.size(); ++t) {
    EXPECT_EQ(results[t], "out of memory") << ways[t % ways.size()];
  }
  EXPECT_LT(peak, total + total / 10) << peak / vorn::testing::kMiB << " MiB";
  const size_t after = vorn::testing::ResidentBytes();
  EXPECT_LT(after, before + total / 8) << (after - before) / vorn::testing::kMiB << " MiB kept";
}

}  // namespace
}  // namespace vorn::workflow::engine
