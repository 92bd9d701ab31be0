// The configuration store: dotted, case-insensitive keys with defaults, laid over by a YAML file,
// the environment and explicit overrides. Written during start-up only; read-only afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::config {

// A value as the file or a default gives it: YAML scalars keep their kind so that truth values and
// durations read as the rules say (a number counts nanoseconds for a duration, ...).
struct Value {
  enum class Kind { kText, kBool, kInt, kFloat };
  Kind kind = Kind::kText;
  std::string text;  // the scalar's text (for kBool "true"/"false", for numbers their decimal text)
};

class Store {
 public:
  // Environment lookup; by default getenv. A variable that is set but empty counts as unset.
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
  Store();

  void SetDefault(std::string_view key, Value v);
  void SetDefault(std::string_view key, std::string_view text) { SetDefault(key, Value{Value::Kind::kText, std::string(text)}); }
  void SetDefaultBool(std::string_view key, bool v) { SetDefault(key, Value{Value::Kind::kBool, v ? "true" : "false"}); }
  // Highest precedence: a flag override.
  void Set(std::string_view key, std::string_view text);
  void SetEnvLookup(EnvLookup lookup);

  // Searches "./configs" then "." under `base_dir` for the file "config" with the known extensions
  // (then without one) and reads it as YAML. Returns the path read, nothing when none exists, or an
  // error when one exists but cannot be read or parsed (then nothing of it is used).
  Result<std::optional<std::string>> ReadConfigFile(const std::string& base_dir = ".");
  // Reads YAML text as the configuration file.
  Status ReadYaml(std::string_view text);

  // Value by precedence: override, environment (key in upper case), file, default.
  std::optional<Value> Get(std::string_view key) const;
  bool IsSet(std::string_view key) const { return Get(key).has_value(); }
  std::string GetString(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  // Go duration text ("30s", "1m30s"), a text without unit letters as nanoseconds, a number in the
  // file as nanoseconds; unreadable means zero.
  std::chrono::nanoseconds GetDuration(std::string_view key) const;

 private:
  std::map<std::string, Value> defaults_, file_, overrides_;
  EnvLookup env_;
};

// The backend's configuration: the defaults of every key, the environment, the file. Prints
// "Warning: config file error: %v" on standard output for a file that cannot be read.
void LoadConfig(Store& store, const std::string& base_dir = ".");

// Go's time.ParseDuration: "300ms", "-1.5h", "2h45m"; units ns, us, µs, ms, s, m, h.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// Go's time.Duration.String(): "1h2m3.5s", "10s", "1.5ms", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace vorn::config
