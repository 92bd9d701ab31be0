#include "internal/platform/config/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace vorn::config {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-config-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Write(const std::string& rel, const std::string& content) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }

 private:
  std::string path_;
};

Store::EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ConfigStore, PrecedenceOverrideEnvFileDefault) {
  Store s;
  s.SetEnvLookup(FakeEnv({{"A.ENV", "env"}, {"A.OVR", "env"}, {"TELEGRAM.BOT.CHAT-ID", "42"}}));
  for (const char* k : {"a.def", "a.file", "a.env", "a.ovr"}) s.SetDefault(k, "default");
  ASSERT_TRUE(s.ReadYaml("a:\n  file: file\n  env: file\n  ovr: file\n"));
  s.Set("a.ovr", "override");

  EXPECT_EQ(s.GetString("a.def"), "default");
  EXPECT_EQ(s.GetString("a.file"), "file");
  EXPECT_EQ(s.GetString("a.env"), "env");
  EXPECT_EQ(s.GetString("a.ovr"), "override");
  // Dashes are kept in the variable name.
  EXPECT_EQ(s.GetString("telegram.bot.chat-id"), "42");
  EXPECT_FALSE(s.IsSet("a.none"));
  EXPECT_EQ(s.GetString("a.none"), "");
}

TEST(ConfigStore, KeysAreCaseInsensitive) {
  Store s;
  s.SetEnvLookup(FakeEnv({{"REDIS.CLIENTCACHEENABLED", "true"}}));
  ASSERT_TRUE(s.ReadYaml("Server:\n  Port: 9000\n"));
  EXPECT_EQ(s.GetString("server.port"), "9000");
  EXPECT_EQ(s.GetString("SERVER.PORT"), "9000");
  s.Set("Server.Port", "9001");
  EXPECT_EQ(s.GetString("server.port"), "9001");
  EXPECT_TRUE(s.GetBool("redis.clientCacheEnabled"));
}

TEST(ConfigStore, EmptyEnvironmentValueCountsAsUnset) {
  Store s;
  s.SetEnvLookup(FakeEnv({{"SERVER.PORT", ""}}));
  s.SetDefault("server.port", "21820");
  EXPECT_EQ(s.GetString("server.port"), "21820");
  ASSERT_TRUE(s.ReadYaml("server:\n  port: 9000\n"));
  EXPECT_EQ(s.GetString("server.port"), "9000");
}

TEST(ConfigStore, ScalarKinds) {
  Store s;
  ASSERT_TRUE(s.ReadYaml(R"(
b1: True
b2: FALSE
b3: yes
i1: 30
i2: -7
i3: 0x10
f1: 1.50
f2: 1e3
t1: "30"
t2: 'true'
t3: |
  block
n1:
n2: ~
list: [a, b]
)"));
  struct Case {
    const char* key;
    Value::Kind kind;
    const char* text;
  } cases[] = {
      {"b1", Value::Kind::kBool, "true"},    {"b2", Value::Kind::kBool, "false"},
      {"b3", Value::Kind::kText, "yes"},     {"i1", Value::Kind::kInt, "30"},
      {"i2", Value::Kind::kInt, "-7"},       {"i3", Value::Kind::kInt, "16"},
      {"f1", Value::Kind::kFloat, "1.5"},    {"f2", Value::Kind::kFloat, "1000"},
      {"t1", Value::Kind::kText, "30"},      {"t2", Value::Kind::kText, "true"},
      {"t3", Value::Kind::kText, "block\n"}, {"list", Value::Kind::kText, "a,b"},
  };
  for (const auto& c : cases) {
    auto v = s.Get(c.key);
    ASSERT_TRUE(v) << c.key;
    EXPECT_EQ(v->kind, c.kind) << c.key;
    EXPECT_EQ(v->text, c.text) << c.key;
  }
  EXPECT_FALSE(s.IsSet("n1"));
  EXPECT_FALSE(s.IsSet("n2"));
}

TEST(ConfigStore, TruthValues) {
  Store s;
  ASSERT_TRUE(s.ReadYaml(R"(
yb: true
nb: false
yn: 2
yf: 0.5
nn: 0
nf: 0.0
)"));
  for (const char* k : {"yb", "yn", "yf"}) EXPECT_TRUE(s.GetBool(k)) << k;
  for (const char* k : {"nb", "nn", "nf", "absent"}) EXPECT_FALSE(s.GetBool(k)) << k;

  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    s.Set("x", t);
    EXPECT_TRUE(s.GetBool("x")) << t;
  }
  for (const char* t : {"0", "f", "F", "FALSE", "false", "False", "yes", "on", "tRuE", "2"}) {
    s.Set("x", t);
    EXPECT_FALSE(s.GetBool("x")) << t;
  }
}

TEST(ConfigStore, Durations) {
  Store s;
  ASSERT_TRUE(s.ReadYaml(R"(
text: 30s
number: 30
float: 1.9
quoted_number: "30"
compound: 1m30s
negative: -1.5h
bad: soon
boolean: true
empty: ""
)"));
  struct Case {
    const char* key;
    nanoseconds want;
  } cases[] = {
      {"text", 30s},     {"number", 30ns},     {"float", 1ns}, {"quoted_number", 30ns},
      {"compound", 90s}, {"negative", -90min}, {"bad", 0ns},   {"boolean", 0ns},
      {"empty", 0ns},    {"absent", 0ns},
  };
  for (const auto& c : cases) EXPECT_EQ(s.GetDuration(c.key), c.want) << c.key;
  s.SetEnvLookup(FakeEnv({{"TEXT", "250ms"}}));
  EXPECT_EQ(s.GetDuration("text"), 250ms);
}

TEST(ConfigStore, InvalidYamlLeavesNothingOfTheFile) {
  Store s;
  auto st = s.ReadYaml("b: 2\nc: [1,\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("While parsing config: yaml: line ", 0), 0u)
      << st.error().Text();
  EXPECT_FALSE(s.IsSet("b"));
  // The document must be a mapping.
  EXPECT_FALSE(s.ReadYaml("- a\n- b\n"));
}

class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ConfigFileTest, ConfigsFolderBeatsWorkingFolder) {
  dir_.Write("configs/config.yml", "server:\n  port: 1111\n");
  dir_.Write("config.yaml", "server:\n  port: 2222\n");
  Store s;
  auto r = s.ReadConfigFile(dir_.path());
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, dir_.path() + "/configs/config.yml");
  EXPECT_EQ(s.GetString("server.port"), "1111");
}

TEST_F(ConfigFileTest, ExtensionOrderAndFoldersSkipped) {
  // A folder named like the file does not count.
  fs::create_directories(fs::path(dir_.path()) / "config.json");
  dir_.Write("config", "which: bare\n");
  dir_.Write("config.ini", "which: ini\n");
  dir_.Write("config.yaml", "which: yaml\n");
  Store s;
  auto r = s.ReadConfigFile(dir_.path());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(s.GetString("which"), "yaml");
  fs::remove(fs::path(dir_.path()) / "config.yaml");
  fs::remove(fs::path(dir_.path()) / "config.ini");
  Store s2;
  ASSERT_TRUE(s2.ReadConfigFile(dir_.path()));
  EXPECT_EQ(s2.GetString("which"), "bare");
}

TEST_F(ConfigFileTest, JsonFileIsReadAsYaml) {
  dir_.Write("configs/config.json", R"({"server": {"port": 9999}, "audit": {"enabled": false}})");
  Store s;
  LoadConfig(s, dir_.path());
  EXPECT_EQ(s.GetString("server.port"), "9999");
  EXPECT_FALSE(s.GetBool("audit.enabled"));
}

TEST_F(ConfigFileTest, NoFileGivesDefaultsSilently) {
  Store s;
  s.SetEnvLookup(FakeEnv({}));
  ::testing::internal::CaptureStdout();
  LoadConfig(s, dir_.path());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.GetString("server.port"), "21820");
  EXPECT_EQ(s.GetString("server.host"), "127.0.0.1");
  EXPECT_EQ(s.GetString("server.cors.origins"), "");
  EXPECT_EQ(s.GetString("database.driver"), "sqlite");
  EXPECT_EQ(s.GetString("database.dsn"), "./vorn.db");
  EXPECT_EQ(s.GetString("workflow.db"), "./workflow.db");
  EXPECT_EQ(s.GetDuration("workflow.script.timeout"), std::chrono::seconds(60));
  EXPECT_EQ(s.GetString("workflow.script.memory-mb"), "256");
  EXPECT_EQ(s.GetString("workflow.script.total-memory-mb"), "1024");
  EXPECT_EQ(s.GetString("log.level"), "debug");
  EXPECT_EQ(s.GetString("log.format"), "console");
  EXPECT_TRUE(s.GetBool("audit.enabled"));
  EXPECT_TRUE(s.GetBool("telegram.bot.enabled"));
  for (const char* k :
       {"app.company", "telegram.bot.token", "telegram.bot.chat-id", "telegram.bot.username"}) {
    EXPECT_TRUE(s.IsSet(k)) << k;
    EXPECT_EQ(s.GetString(k), "") << k;
  }
  EXPECT_FALSE(s.IsSet("statistic.interval"));
  EXPECT_FALSE(s.IsSet("redis.clientCacheEnabled"));
}

TEST_F(ConfigFileTest, BrokenFileWarnsOnStdoutAndIsIgnored) {
  dir_.Write("config.yaml", "server:\n  port: 1234\nlog: [\n");
  Store s;
  s.SetEnvLookup(FakeEnv({}));
  ::testing::internal::CaptureStdout();
  LoadConfig(s, dir_.path());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Warning: config file error: While parsing config: yaml: line ", 0), 0u)
      << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(s.GetString("server.port"), "21820");
}

TEST_F(ConfigFileTest, RealEnvironmentBeatsFileAndOverrideBeatsBoth) {
  dir_.Write("config.yaml", "log:\n  level: debug\n");
  ASSERT_EQ(setenv("LOG.LEVEL", "info", 1), 0);
  Store s;
  LoadConfig(s, dir_.path());
  EXPECT_EQ(s.GetString("log.level"), "info");
  s.Set("log.level", "warn");
  EXPECT_EQ(s.GetString("log.level"), "warn");
  unsetenv("LOG.LEVEL");
  Store s2;
  LoadConfig(s2, dir_.path());
  EXPECT_EQ(s2.GetString("log.level"), "debug");
}

TEST(ConfigDuration, ParseMatchesGo) {
  struct Case {
    const char* text;
    int64_t ns;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"5s", 5'000'000'000},
      {"+5s", 5'000'000'000},
      {"-5s", -5'000'000'000},
      {"5.6s", 5'600'000'000},
      {"5.s", 5'000'000'000},
      {".5s", 500'000'000},
      {"1.004s", 1'004'000'000},
      {"100.00100s", 100'001'000'000},
      {"10ns", 10},
      {"11us", 11'000},
      {"12\xC2\xB5s", 12'000},
      {"12\xCE\xBCs", 12'000},
      {"13ms", 13'000'000},
      {"15m", 900'000'000'000},
      {"16h", 57'600'000'000'000},
      {"3h30m", 12'600'000'000'000},
      {"10.5s4m", 250'500'000'000},
      {"-2m3.4s", -123'400'000'000},
      {"1h2m3s4ms5us6ns", 3'723'004'005'006},
      {"39h9m14.425s", 140'954'425'000'000},
      {"0.3333333333333333333h", 1'200'000'000'000},
      {"9007199254740993ns", 9'007'199'254'740'993},
      {"9223372036854775807ns", INT64_MAX},
      {"9223372036854775.807us", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"0.100000000000000000000h", 360'000'000'000},
      {"0.830103483285477580700h", 2'988'372'539'827},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Text();
    EXPECT_EQ(d->count(), c.ns) << c.text;
  }

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"", R"(time: invalid duration "")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      // Two parts of 2^63 each: the sum must not wrap around to zero.
      {"-9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "-9223372036854775808ns9223372036854775808ns")"},
      {"9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "9223372036854775808ns9223372036854775808ns")"},
  };
  for (const auto& b : bad) {
    auto d = ParseDuration(b.text);
    ASSERT_FALSE(d) << b.text;
    EXPECT_EQ(d.error().Text(), b.error);
  }
}

TEST(ConfigDuration, FormatMatchesGo) {
  struct Case {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\xC2\xB5s"},
      {2'200'000, "2.2ms"},
      {3'300'000'000, "3.3s"},
      {10'000'000'000, "10s"},
      {245'000'000'000, "4m5s"},
      {245'001'000'000, "4m5.001s"},
      {18'367'001'000'000, "5h6m7.001s"},
      {480'000'000'001, "8m0.000000001s"},
      {-1'500'000, "-1.5ms"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace
}  // namespace vorn::config
