#include "internal/workflow/engine/script.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/program_folder.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/workflow/engine/script_interpreter.hpp"
#include "internal/workflow/engine/script_step.hpp"
#include "pkg/models/tasks.gen.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::workflow::engine {
namespace {

using namespace std::chrono_literals;

// The variables a script set, as one JSON object in the order of the names, or its error.
std::string RunScript(const ScriptRunner& runner, std::string_view source,
                      std::stop_token stop = {}) {
  std::map<std::string, json::Value> set;
  auto st = runner.RunJavaScript(
      source,
      [&](const std::string& name, json::Value v) -> Status {
        if (name == "refused") return Fail("not this one");
        set.insert_or_assign(name, std::move(v));
        return {};
      },
      stop);
  if (!st) return "error: " + st.error().Text();
  json::Value::Object members;
  for (auto& [k, v] : set) members.push_back({k, v});
  return json::Serialize(json::Value::MakeObject(std::move(members)));
}

TEST(ScriptTest, VariablesAndErrors) {
  ScriptRunner runner;
  struct Case {
    std::string source;
    std::string want;
  } cases[] = {
      {"execution.setVariable('status', 200)", R"({"status":200})"},
      {"execution.setVariable('a', 0.5); execution.setVariable('b', -3); "
       "execution.setVariable('c', 1e21)",
       R"({"a":0.5,"b":-3,"c":1e+21})"},
      {"execution.setVariable('s', 'ключ \\u2028 \"q\"'); execution.setVariable('t', true)",
       "{\"s\":\"ключ \\u2028 \\\"q\\\"\",\"t\":true}"},
      {"execution.setVariable('n', null); execution.setVariable('u', undefined); "
       "execution.setVariable('f', () => 1); execution.setVariable('nan', NaN)",
       R"({"f":null,"n":null,"nan":null,"u":null})"},
      {"execution.setVariable('list', [1, 'x', [true], {k: null}, undefined])",
       R"({"list":[1,"x",[true],{"k":null},null]})"},
      {"execution.setVariable('obj', {b: {c: [1, 2]}, a: 'x', skip: undefined})",
       R"({"obj":{"b":{"c":[1,2]},"a":"x"}})"},
      {"execution.setVariable('d', new Date(0))", R"({"d":"1970-01-01T00:00:00.000Z"})"},
      {"execution.setVariable(42, 'named by its text')", R"({"42":"named by its text"})"},
      {"execution.setVariable('x', 1); execution.setVariable('x', 2)", R"({"x":2})"},
      {"let v = 0; for (let i = 0; i < 1000; i++) v += i; execution.setVariable('sum', v); v",
       R"({"sum":499500})"},
      {"class A { get y() { return `${[1, 2].map(v => v * 2)}`; } }\n"
       "execution.setVariable('y', new A().y)",
       R"({"y":"2,4"})"},
      {"Promise.resolve(7).then(v => execution.setVariable('later', v))", R"({"later":7})"},
      {"let caught = '';\n"
       "try { execution.setVariable('', 1) } catch (e) { caught = e.message }\n"
       "execution.setVariable('caught', caught)",
       R"({"caught":"setVariable: имя переменной пустое"})"},
      {"execution.setVariable('', 1)",
       "error: Error: setVariable: имя переменной пустое at script:1:11"},
      {"try { execution.setVariable('refused', 1) } catch (e) { execution.setVariable('m', "
       "e.message) }",
       R"({"m":"not this one"})"},
      {"execution.setVariable('before', 1);\nthrow new Error('boom')",
       "error: Error: boom at script:2:7"},
      {"throw 'plain'", "error: uncaught exception: plain at script:1:1"},
      {"let = ;", "error: SyntaxError: expected expression, got ';' at script:1:6"},
      {"nothing.here", "error: ReferenceError: nothing is not defined at script:1:1"},
      {"const o = {}; o.self = o; execution.setVariable('o', o)",
       "error: TypeError: cyclic object value at script:1:37"},
      {"function f() { return f() + 1 } f()",
       "error: InternalError: too much recursion at script:1:16"},
      {"execution.setVariable('c', typeof console + typeof setTimeout + typeof require)",
       R"({"c":"undefinedundefinedundefined"})"},
      // WebAssembly memories would be mapped apart from what the memory limits count.
      {"execution.setVariable('w', typeof WebAssembly)", R"({"w":"undefined"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunScript(runner, c.source), c.want) << c.source;
}

TEST(ScriptTest, EachRunHasAFreshGlobal) {
  ScriptRunner runner;
  EXPECT_EQ(RunScript(runner, "globalThis.leak = 1; var v = 2; Object.prototype.p = 3;"), "{}");
  EXPECT_EQ(
      RunScript(runner,
                "execution.setVariable('seen', [typeof leak, typeof v, typeof ({}).p].join())"),
      R"({"seen":"undefined,undefined,undefined"})");
}

TEST(ScriptTest, StopTokenEndsARunawayScript) {
  ScriptRunner runner;
  for (std::string source : {"while (true) {}", "Promise.resolve().then(() => { for (;;) {} })",
                             "execution.setVariable('x', 1); for (;;) { try { for (;;) {} } "
                             "catch (e) {} }"}) {
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    std::map<std::string, json::Value> set;
    auto st = runner.RunJavaScript(
        source,
        [&](const std::string& n, json::Value v) -> Status {
          set[n] = std::move(v);
          return {};
        },
        stop.get_token());
    ASSERT_FALSE(st) << source;
    EXPECT_TRUE(st.error().Is(kErrScriptStopped)) << st.error().Text();
  }
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(RunScript(runner, "execution.setVariable('x', 1)", stopped.get_token()),
            "error: script stopped");
  // The thread's interpreter goes on serving scripts afterwards.
  EXPECT_EQ(RunScript(runner, "execution.setVariable('x', 1)"), R"({"x":1})");
}

// A script that holds more than its memory limit is ended with "out of memory", whatever holds
// the memory (array contents, objects, strings, buffers), and even when it catches errors; one
// that allocates much over its run but holds little at a time runs to its end.
TEST(ScriptTest, MemoryLimitEndsAScriptThatHoldsTooMuch) {
  ScriptRunner runner(ScriptOptions{.time_limit = 30s, .memory_limit_bytes = size_t{64} << 20});
  for (const char* source : {
           "var a=[]; while(true){ a.push(new Array(1000000).fill(1.5)); }",
           "var a = []; while (true) a.push({x: Math.random(), y: [1, 2, 3]})",
           "var s = 'x'.repeat(1 << 20), a = []; while (true) a.push(s + Math.random())",
           "var a = []; while (true) a.push(new Float64Array(1 << 20))",
           "var m = new Map(); for (let i = 0;; i++) m.set(i, 'v' + i)",
           "var a = []; try { while (true) a.push(new Array(1000000).fill(1.5)) } catch (e) {"
           " a = null; for (;;) {} }",
           // Buffers and typed arrays, however they are made and however briefly the run lasts.
           "var a = []; for (let i = 0; i < 4096; i++) a.push(new Uint8Array(1 << 20));"
           " execution.setVariable('n', a.length)",
           "var a = []; for (let i = 0; i < 4096; i++) a.push(new Uint8Array(1 << 20).fill(1))",
           "var a = []; for (let i = 0; i < 4096; i++) a.push(new Float64Array(1 << 17).fill(1))",
           "var a = []; for (let i = 0; i < 4096; i++) a.push(new DataView(new ArrayBuffer(1 << "
           "20)))",
           "var a = []; for (let i = 0; i < 4096; i++) a.push(new Uint8Array(1 << 20).buffer)",
           // One block past the limit, refused where it is taken.
           "execution.setVariable('n', new Uint8Array(2 ** 31).fill(1).length)",
           "execution.setVariable('n', ('x'.repeat(2 ** 28) + 'y').indexOf('y'))",
       }) {
    auto start = std::chrono::steady_clock::now();
    auto st =
        runner.RunJavaScript(source, [](const std::string&, json::Value) -> Status { return {}; });
    ASSERT_FALSE(st) << source;
    EXPECT_TRUE(st.error().Is(kErrScriptOutOfMemory)) << source << ": " << st.error().Text();
    EXPECT_EQ(st.error().Text(), "out of memory");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s) << source;
  }
  // What a run holds stays within its limit while it runs, and is given back when it ends.
  const size_t before = vorn::testing::ResidentBytes();
  const size_t peak = vorn::testing::PeakResidentGrowth([&] {
    EXPECT_EQ(RunScript(runner,
                        "var a = []; for (let i = 0; i < 4096; i++)"
                        " a.push(new Uint8Array(1 << 20).fill(1))"),
              "error: out of memory");
  });
  EXPECT_LT(peak, size_t{80} << 20);
  EXPECT_LT(vorn::testing::ResidentBytes(), before + (size_t{16} << 20));
  EXPECT_EQ(RunScript(runner,
                      "let n = 0; for (let i = 0; i < 40; i++) {"
                      " n += new Array(1000000).fill(1.5).length; }"
                      " execution.setVariable('n', n)"),
            R"({"n":40000000})");
  EXPECT_EQ(RunScript(runner, "execution.setVariable('after', 'ok')"), R"({"after":"ok"})");
  EXPECT_EQ(ScriptRunner().options().memory_limit_bytes, size_t{256} << 20);
  EXPECT_EQ(ScriptRunner().options().total_memory_limit_bytes, size_t{1024} << 20);
}

TEST(ScriptTest, TimeLimitEndsARunawayScript) {
  ScriptRunner runner(ScriptOptions{.time_limit = 200ms});
  auto start = std::chrono::steady_clock::now();
  std::map<std::string, json::Value> set;
  auto st = runner.RunJavaScript("while (true) {}",
                                 [](const std::string&, json::Value) -> Status { return {}; });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrScriptTimeLimit));
  EXPECT_EQ(st.error().Text(), "script ran longer than its time limit of 200 ms");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(RunScript(runner, "execution.setVariable('after', 'ok')"), R"({"after":"ok"})");
  EXPECT_EQ(ScriptRunner().options().time_limit, 60s);
}

json::Value J(std::string_view text) { return *json::Parse(text); }

models::ScriptPropertiesDto Props(std::optional<std::string> script) {
  models::ScriptPropertiesDto p;
  p.type = "SCRIPT";
  p.script = std::move(script);
  return p;
}

std::string Vars(const context::runtime::Store& store, int64_t id) {
  auto vars = store.GetContextMap(id);
  return vars ? *json::Encode(*vars) : "<none>";
}

// The file of a loaded library that is no script interpreter.
std::string PathOfLibz() {
  void* libz = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  Dl_info info{};
  if (libz == nullptr || dladdr(dlsym(libz, "zlibVersion"), &info) == 0) return "";
  return info.dli_fname;
}

TEST(ScriptInterpreterTest, AMissingModuleIsAnErrorNotACrash) {
  const std::string libz = PathOfLibz();
  ASSERT_FALSE(libz.empty());
  struct Case {
    std::string path;
    std::string want;  // the start of the error's text; empty: the module opens
  } cases[] = {
      {"/nonexistent-folder/libvorn_script.so",
       "the script interpreter is not available: load /nonexistent-folder/libvorn_script.so: "},
      {libz, "the script interpreter is not available: " + libz +
                 ": no function vorn_script_interpreter"},
      {(ProgramFolder().value_or("") / interpreter::kModuleFile).string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = OpenScriptInterpreter(c.path);
    if (c.want.empty()) {
      ASSERT_TRUE(opened) << opened.error().Text();
      EXPECT_EQ((*opened)->version, interpreter::kVersion);
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Text().rfind(c.want, 0), 0u) << opened.error().Text();
  }
}

TEST(ScriptStepTest, Execute) {
  ScriptRunner runner;
  struct Case {
    std::string name;
    std::optional<std::string> script;
    std::string error;  // empty: success
    std::string vars;   // of the run afterwards
  } cases[] = {
      {"sets a number", "execution.setVariable('status', 200)", "",
       R"({"n":1.5,"name":"Ann","status":200})"},
      {"placeholders become literals",
       "execution.setVariable('greeting', 'Hello, ' + %{ name } + '!' + (%{n} * 2))", "",
       R"({"greeting":"Hello, Ann!3","n":1.5,"name":"Ann"})"},
      {"unknown placeholders stay", "execution.setVariable('x', %{missing})",
       "SCRIPT: SyntaxError: expected expression, got '%' at script:1:27",
       R"({"n":1.5,"name":"Ann"})"},
      {"a failed script changes nothing", "execution.setVariable('status', 1); null.x",
       "SCRIPT: TypeError: null has no properties at script:1:37", R"({"n":1.5,"name":"Ann"})"},
      {"no script", std::nullopt, "SCRIPT: script is required", R"({"n":1.5,"name":"Ann"})"},
      {"blank script", " \n\t", "SCRIPT: script is required", R"({"n":1.5,"name":"Ann"})"},
      {"the second value wins", "execution.setVariable('n', 1); execution.setVariable('n', 'two')",
       "", R"({"n":"two","name":"Ann"})"},
  };
  for (const auto& c : cases) {
    context::runtime::Store store;
    store.Start(5);
    store.MergeVariables(5, {{"name", J(R"("Ann")")}, {"n", J("1.5")}});
    ScriptExecutor executor(&store, &runner);
    auto st = executor.Execute(CallContext{}, 5, Props(c.script));
    EXPECT_EQ(st ? "" : st.error().Text(), c.error) << c.name;
    EXPECT_EQ(Vars(store, 5), c.vars) << c.name;
  }
}

// A value put into the source comes back from the script unchanged, whatever its text holds.
TEST(ScriptStepTest, ValuesInTheSourceRoundTrip) {
  ScriptRunner runner;
  const std::string texts[] = {
      "plain",
      "quote \" and ' and `",
      "back\\slash \\\" \\u0041",
      "line\nfeed\r\n and tab\t",
      std::string("nul \0 and \x01\x1f", 12),
      "separators \u2028 and \u2029 inside",
      "</script><!-- & -->",
      "${template} %{v} */ // comment",
      "ключ 🙂 \xF0\x9F",  // a cut sequence is not UTF-8: each of its bytes becomes U+FFFD
  };
  for (const auto& t : texts) {
    context::runtime::Store store;
    store.Start(1);
    json::Value::Array list = {json::Value::String(t), json::Value::Number("1.25")};
    json::Value::Object obj = {{t, json::Value::String(t)}};
    store.MergeVariables(1, {{"v", json::Value::String(t)},
                             {"list", json::Value::MakeArray(list)},
                             {"obj", json::Value::MakeObject(obj)}});
    ScriptExecutor executor(&store, &runner);
    auto st = executor.Execute(CallContext{}, 1,
                               Props("execution.setVariable('back', %{v});\n"
                                     "execution.setVariable('list2', %{list});\n"
                                     "execution.setVariable('obj2', %{obj});"));
    ASSERT_TRUE(st) << st.error().Text();
    auto vars = *store.GetContextMap(1);
    std::string want = t;
    if (want.size() >= 2 && want.substr(want.size() - 2) == "\xF0\x9F") {
      want = want.substr(0, want.size() - 2) + "\uFFFD\uFFFD";
    }
    EXPECT_EQ(vars.at("back"), json::Value::String(want)) << t;
    EXPECT_EQ(json::Serialize(vars.at("list2")),
              json::Serialize(
                  json::Value::MakeArray({json::Value::String(want), json::Value::Number("1.25")})))
        << t;
    ASSERT_TRUE(vars.at("obj2").is_object());
    EXPECT_EQ(vars.at("obj2").object().at(0).value, json::Value::String(want)) << t;
  }
}

// A loop of one SCRIPT step, as a gateway loop runs it, on one thread: each run's global goes with
// the run, and the memory stays flat however many runs there are.
TEST(ScriptStepTest, ALongLoopOfScriptStepsKeepsItsMemoryFlat) {
  ScriptRunner runner;
  context::runtime::Store store;
  store.Start(1);
  store.MergeVariables(1, {{"n", J("0")}});
  ScriptExecutor executor(&store, &runner);
  const auto props = Props("execution.setVariable(\"n\", %{n} + 1)");
  constexpr int kRuns = 20'500;
  size_t heap = 0;
  size_t resident = 0;
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(executor.Execute(CallContext{}, 1, props)) << "run " << i;
    if (i == 1'000) {
      heap = vorn::testing::HeapInUse();
      resident = vorn::testing::ResidentBytes();
    }
  }
  EXPECT_EQ(Vars(store, 1), R"({"n":20500})");
  EXPECT_LT(vorn::testing::HeapInUse(), heap + (size_t{4} << 20));
  EXPECT_LT(vorn::testing::ResidentBytes(), resident + (size_t{16} << 20));
}

TEST(ScriptStepTest, WithoutRunOrExecutor) {
  ScriptRunner runner;
  context::runtime::Store store;
  ScriptExecutor executor(&store, &runner);
  // A scenario without a run entry: the script runs on its text as written.
  EXPECT_TRUE(executor.Execute(CallContext{}, 9, Props("execution.setVariable('v', 'x')")));
  EXPECT_EQ(Vars(store, 9), R"({"v":"x"})");
  EXPECT_TRUE(ScriptExecutor(nullptr, &runner).Execute(CallContext{}, 9, Props("1")));
  EXPECT_EQ(ScriptExecutor(&store, nullptr).Execute(CallContext{}, 9, Props("1")).error().Text(),
            "SCRIPT executor is not configured");
  EXPECT_EQ(ExecuteScript(nullptr, CallContext{}, 9, Props("1")).error().Text(),
            "SCRIPT executor is not configured");

  std::stop_source stop;
  stop.request_stop();
  auto st = executor.Execute(CallContext(stop.get_token()), 9, Props("for (;;) {}"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrScriptStopped));
  EXPECT_EQ(st.error().Text(), "SCRIPT: script stopped");
}

}  // namespace
}  // namespace vorn::workflow::engine
