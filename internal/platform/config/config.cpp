#include "internal/platform/config/config.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace vorn::config {
namespace {

std::string LowerKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string UpperKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The shortest text that reads back as `v`, without an exponent ("1.5", "100000", "0.001").
std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, end);
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// An integer in the file's number syntax: optional sign, then decimal digits, or a 0x/0o/0b
// prefix, or a leading 0 for octal; underscores between digits are ignored.
std::optional<std::string> ResolveInt(std::string_view s) {
  std::string plain;
  for (char c : s) {
    if (c != '_') plain.push_back(c);
  }
  std::string_view p = plain;
  bool neg = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    neg = p[0] == '-';
    p.remove_prefix(1);
  }
  if (p.empty()) return std::nullopt;
  int base = 10;
  if (p.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p.remove_prefix(2);
  } else if (p.size() > 2 && p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) {
    base = 8;
    p.remove_prefix(2);
  } else if (p.size() > 2 && p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    base = 2;
    p.remove_prefix(2);
  } else if (p.size() > 1 && p[0] == '0') {
    base = 8;
    p.remove_prefix(1);
  }
  if (p.empty()) return std::nullopt;
  uint64_t mag = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), mag, base);
  if (ec != std::errc() || ptr != p.data() + p.size()) return std::nullopt;
  constexpr uint64_t kMaxNeg = uint64_t{1} << 63;
  if (neg) {
    if (mag > kMaxNeg) return std::nullopt;
    if (mag == 0) return std::string("0");
    return "-" + std::to_string(mag);
  }
  return std::to_string(mag);
}

std::optional<double> ResolveFloat(std::string_view s) {
  std::string_view p = s;
  bool neg = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    neg = p[0] == '-';
    p.remove_prefix(1);
  }
  if (p == ".inf" || p == ".Inf" || p == ".INF") {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // [0-9]+(\.[0-9]*)? or \.[0-9]+, then an optional exponent.
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < p.size() && IsDecimalDigit(p[i])) ++i, ++int_digits;
  if (i < p.size() && p[i] == '.') {
    ++i;
    while (i < p.size() && IsDecimalDigit(p[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < p.size() && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i < p.size() && (p[i] == '+' || p[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < p.size() && IsDecimalDigit(p[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != p.size()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
  if (ec == std::errc::result_out_of_range) v = std::strtod(std::string(p).c_str(), nullptr);
  return neg ? -v : v;
}

bool IsNullText(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// The value of a scalar node: plain scalars resolve to booleans, numbers or text; quoted and
// block scalars are text; an explicit tag decides where it names a kind.
std::optional<Value> ScalarValue(const YAML::Node& node) {
  const std::string& s = node.Scalar();
  const std::string& tag = node.Tag();
  constexpr std::string_view kStd = "tag:yaml.org,2002:";
  std::string_view kind;
  if (tag.rfind(kStd, 0) == 0) kind = std::string_view(tag).substr(kStd.size());
  if (kind == "str" || (tag != "?" && kind.empty())) return Value{Value::Kind::kText, s};
  if (kind == "null" || (kind.empty() && IsNullText(s))) return std::nullopt;
  if (s == "true" || s == "True" || s == "TRUE") return Value{Value::Kind::kBool, "true"};
  if (s == "false" || s == "False" || s == "FALSE") return Value{Value::Kind::kBool, "false"};
  if (!s.empty() && (IsDecimalDigit(s[0]) || s[0] == '+' || s[0] == '-' || s[0] == '.')) {
    if (auto i = ResolveInt(s)) return Value{Value::Kind::kInt, *i};
    if (auto f = ResolveFloat(s)) return Value{Value::Kind::kFloat, FloatText(*f)};
  }
  return Value{Value::Kind::kText, s};
}

// Flattens nested mappings into dotted, lower-case keys. A sequence of scalars becomes one text
// of its items joined by commas; null values are left out.
void Flatten(const YAML::Node& node, const std::string& prefix, std::map<std::string, Value>& out) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      for (const auto& kv : node) {
        if (!kv.first.IsScalar()) continue;
        std::string key = LowerKey(kv.first.Scalar());
        Flatten(kv.second, prefix.empty() ? key : prefix + "." + key, out);
      }
      break;
    case YAML::NodeType::Scalar:
      if (auto v = ScalarValue(node)) out[prefix] = std::move(*v);
      break;
    case YAML::NodeType::Sequence: {
      std::string joined;
      for (const auto& item : node) {
        if (!item.IsScalar()) continue;
        if (!joined.empty()) joined += ",";
        joined += item.Scalar();
      }
      out[prefix] = Value{Value::Kind::kText, std::move(joined)};
      break;
    }
    default:
      break;
  }
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool IsTrueText(std::string_view s) {
  return s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True";
}

std::optional<double> NumberOf(const Value& v) {
  double d = 0;
  auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (ec != std::errc()) {
    auto f = ResolveFloat(v.text);
    if (!f) return std::nullopt;
    d = *f;
  }
  return d;
}

}  // namespace

Store::Store() {
  env_ = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

void Store::SetDefault(std::string_view key, Value v) { defaults_[LowerKey(key)] = std::move(v); }

void Store::Set(std::string_view key, std::string_view text) {
  overrides_[LowerKey(key)] = Value{Value::Kind::kText, std::string(text)};
}

void Store::SetEnvLookup(EnvLookup lookup) { env_ = std::move(lookup); }

Status Store::ReadYaml(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Failf("While parsing config: yaml: line {}: {}", e.mark.line + 1, e.msg);
  }
  std::map<std::string, Value> values;
  if (root.IsMap()) {
    try {
      Flatten(root, "", values);
    } catch (const YAML::Exception& e) {
      return Failf("While parsing config: yaml: line {}: {}", e.mark.line + 1, e.msg);
    }
  } else if (!root.IsNull()) {
    return Failf("While parsing config: yaml: line {}: the document is not a mapping",
                 root.Mark().line + 1);
  }
  file_ = std::move(values);
  return {};
}

Result<std::optional<std::string>> Store::ReadConfigFile(const std::string& base_dir) {
  static constexpr const char* kExtensions[] = {"json",       "toml",   "yaml", "yml",
                                                "properties", "props",  "prop", "hcl",
                                                "tfvars",     "dotenv", "env",  "ini"};
  namespace fs = std::filesystem;
  std::optional<std::string> found;
  for (const char* folder : {"configs", "."}) {
    fs::path dir =
        folder == std::string_view(".") ? fs::path(base_dir) : fs::path(base_dir) / folder;
    std::vector<fs::path> candidates;
    for (const char* ext : kExtensions) candidates.push_back(dir / (std::string("config.") + ext));
    candidates.push_back(dir / "config");
    for (const auto& p : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) {
        found = p.string();
        break;
      }
    }
    if (found) break;
  }
  if (!found) return std::optional<std::string>();

  std::ifstream in(*found, std::ios::binary);
  if (!in) return Failf("open {}: {}", *found, ErrnoText(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Failf("read {}: {}", *found, ErrnoText(errno));
  VORN_TRY(ReadYaml(buf.str()));
  return found;
}

std::optional<Value> Store::Get(std::string_view key) const {
  std::string k = LowerKey(key);
  if (auto it = overrides_.find(k); it != overrides_.end()) return it->second;
  if (env_) {
    if (auto v = env_(UpperKey(k)); v && !v->empty()) return Value{Value::Kind::kText, *v};
  }
  if (auto it = file_.find(k); it != file_.end()) return it->second;
  if (auto it = defaults_.find(k); it != defaults_.end()) return it->second;
  return std::nullopt;
}

std::string Store::GetString(std::string_view key) const {
  auto v = Get(key);
  return v ? v->text : std::string();
}

bool Store::GetBool(std::string_view key) const {
  auto v = Get(key);
  if (!v) return false;
  switch (v->kind) {
    case Value::Kind::kBool:
      return v->text == "true";
    case Value::Kind::kInt:
    case Value::Kind::kFloat: {
      auto d = NumberOf(*v);
      return d && *d != 0;
    }
    case Value::Kind::kText:
      return IsTrueText(v->text);
  }
  return false;
}

std::chrono::nanoseconds Store::GetDuration(std::string_view key) const {
  auto v = Get(key);
  if (!v) return std::chrono::nanoseconds(0);
  switch (v->kind) {
    case Value::Kind::kBool:
      return std::chrono::nanoseconds(0);
    case Value::Kind::kInt: {
      int64_t n = 0;
      auto [ptr, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
      if (ec != std::errc()) return std::chrono::nanoseconds(0);
      return std::chrono::nanoseconds(n);
    }
    case Value::Kind::kFloat: {
      auto d = NumberOf(*v);
      if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::chrono::nanoseconds(0);
      return std::chrono::nanoseconds(static_cast<int64_t>(*d));
    }
    case Value::Kind::kText: {
      const std::string& s = v->text;
      bool has_unit =
          s.find_first_of("nsumh") != std::string::npos || s.find("\xC2\xB5") != std::string::npos;
      auto d = ParseDuration(has_unit ? s : s + "ns");
      return d ? *d : std::chrono::nanoseconds(0);
    }
  }
  return std::chrono::nanoseconds(0);
}

void LoadConfig(Store& store, const std::string& base_dir) {
  store.SetDefault("server.port", "21820");
  // Loopback only; the listener never binds a wider address unless configured to.
  store.SetDefault("server.host", "127.0.0.1");
  // Extra allowed CORS origins, comma-separated.
  store.SetDefault("server.cors.origins", "");
  store.SetDefault("database.driver", "sqlite");
  store.SetDefault("database.dsn", "./vorn.db");
  store.SetDefault("workflow.db", "./workflow.db");
  // How long one scenario script may run.
  store.SetDefault("workflow.script.timeout", "60s");
  // What one scenario script may hold at once, and all running scripts together, in MiB.
  store.SetDefault("workflow.script.memory-mb", "256");
  store.SetDefault("workflow.script.total-memory-mb", "1024");
  store.SetDefault("log.level", "debug");
  store.SetDefault("log.format", "console");
  store.SetDefaultBool("audit.enabled", true);
  store.SetDefault("app.company", "");
  store.SetDefaultBool("telegram.bot.enabled", true);
  store.SetDefault("telegram.bot.token", "");
  store.SetDefault("telegram.bot.chat-id", "");
  store.SetDefault("telegram.bot.username", "");
  // The chat-bot API's scheme and host (a local relay or a test fixture may stand in).
  store.SetDefault("telegram.bot.api-url", "https://api.telegram.org");
  // "statistic.interval" and "redis.clientCacheEnabled" have no default on purpose: their readers
  // tell an absent value from a set one.
  auto read = store.ReadConfigFile(base_dir);
  if (!read) {
    std::fputs(fmt::format("Warning: config file error: {}\n", read.error().Text()).c_str(),
               stdout);
    std::fflush(stdout);
  }
}

// ---- Durations ---------------------------------------------------------------------------------

namespace {

constexpr uint64_t kMaxMag = uint64_t{1} << 63;

struct Unit {
  std::string_view name;
  uint64_t ns;
};
constexpr Unit kUnits[] = {
    {"ns", 1},           {"us", 1000},      {"\xC2\xB5s", 1000},  // U+00B5 micro sign
    {"\xCE\xBCs", 1000},                                          // U+03BC Greek small letter mu
    {"ms", 1000000},     {"s", 1000000000}, {"m", 60ull * 1000000000}, {"h", 3600ull * 1000000000},
};

Error InvalidDuration(std::string_view orig) {
  return Error(fmt::format("time: invalid duration {}", Quote(orig)));
}

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  std::string_view orig = text;
  std::string_view s = text;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Fail(InvalidDuration(orig));
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || IsDecimalDigit(s[0]))) return Fail(InvalidDuration(orig));
    // Integer part.
    size_t before = s.size();
    size_t i = 0;
    for (; i < s.size() && IsDecimalDigit(s[i]); ++i) {
      if (v > kMaxMag / 10) return Fail(InvalidDuration(orig));
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMag) return Fail(InvalidDuration(orig));
    }
    s.remove_prefix(i);
    bool pre = before != s.size();
    // Fraction: stops gaining precision once it would overflow.
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && IsDecimalDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kMaxMag - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kMaxMag) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return Fail(InvalidDuration(orig));
    // Unit.
    size_t k = 0;
    while (k < s.size() && !(s[k] == '.' || IsDecimalDigit(s[k]))) ++k;
    if (k == 0) return Failf("time: missing unit in duration {}", Quote(orig));
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit = 0;
    for (const auto& cand : kUnits) {
      if (cand.name == u) unit = cand.ns;
    }
    if (unit == 0) return Failf("time: unknown unit {} in duration {}", Quote(u), Quote(orig));
    if (v > kMaxMag / unit) return Fail(InvalidDuration(orig));
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMag) return Fail(InvalidDuration(orig));
    }
    // Both are at most 2^63 here, so the sum could reach 2^64 and wrap to zero.
    if (v > kMaxMag - d) return Fail(InvalidDuration(orig));
    d += v;
  }
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - d));
  if (d > kMaxMag - 1) return Fail(InvalidDuration(orig));
  return std::chrono::nanoseconds(static_cast<int64_t>(d));
}

namespace {

// Writes the fraction of v / 10^prec before `w` (".12345", trailing zeros and a bare point left
// out) and returns v / 10^prec.
uint64_t FormatFraction(char* buf, int& w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return v;
}

void FormatInt(char* buf, int& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  char buf[32];
  int w = sizeof(buf);
  int64_t n = d.count();
  uint64_t u = static_cast<uint64_t>(n);
  bool neg = n < 0;
  if (neg) u = 0 - u;
  constexpr uint64_t kSecond = 1000000000;
  if (u < kSecond) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      buf[--w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = FormatFraction(buf, w, u, prec);
    FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    u = FormatFraction(buf, w, u, 9);
    FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof(buf) - w);
}

}  // namespace vorn::config
