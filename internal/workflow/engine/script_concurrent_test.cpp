#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/workflow/engine/script.hpp"
#include "internal/workflow/engine/script_step.hpp"
#include "pkg/models/tasks.gen.hpp"
#include "internal/platform/base/threads_test_support.hpp"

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
    auto st = runner.RunJavaScript("for (;;) {}", [](const std::string&, json::Value) -> Status {
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kErrScriptTimeLimit)) << st.error().Text();
  }
  // The interpreter may keep helper threads of its own for the process; the watchdog is gone.
  const size_t after_one = ThreadsOfThisProcess();
  {
    ScriptRunner runner(ScriptOptions{.time_limit = 200ms});
    EXPECT_TRUE(runner.RunJavaScript("var x = 1;", [](const std::string&, json::Value) -> Status {
      return {};
    }));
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

}  // namespace
}  // namespace vorn::workflow::engine
