#include "internal/core/brokers/artemis/service/values.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::artemis {
namespace {

std::optional<double> NumberOf(const std::string& t) {
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (p != t.data() + t.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (ec != std::errc()) return std::nullopt;
  return d;
}

int64_t Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Signed decimal digits; out of range clamps (flag set).
std::optional<int64_t> DecimalText(std::string_view t, bool* clamped) {
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t n = 0;
  std::string_view parse = t[0] == '+' ? t.substr(1) : t;
  auto [p, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), n);
  if (ec == std::errc::result_out_of_range) {
    *clamped = true;
    return t[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc() || p != parse.data() + parse.size()) return std::nullopt;
  return n;
}

// A double in its shortest form: the fewest digits that read back as the same number, with an
// exponent below 1e-4 and from 1e6 on ("1e+06", "1.5e-05").
std::string GoFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = std::abs(exp);
    if (a < 10) out += "0";
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    out += digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp + 1)) + "." +
           digits.substr(static_cast<size_t>(exp + 1));
  }
  return out;
}

}  // namespace

std::optional<std::string> OptionalQueryValue(std::string_view raw) {
  std::string_view t = text::TrimSpace(raw);
  if (t.empty() || text::EqualFold(t, "null") || text::EqualFold(t, "undefined")) {
    return std::nullopt;
  }
  return std::string(t);
}

std::string UnquoteObjectNameValue(std::string_view v) {
  std::string_view t = text::TrimSpace(v);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  std::string a;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '"') {
      a.push_back('"');
      ++i;
    } else {
      a.push_back(t[i]);
    }
  }
  std::string b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '\\' && i + 1 < a.size() && a[i + 1] == '\\') {
      b.push_back('\\');
      ++i;
    } else {
      b.push_back(a[i]);
    }
  }
  return b;
}

std::map<std::string, std::string> ParseObjectName(std::string_view name) {
  std::map<std::string, std::string> out;
  size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon + 1 >= name.size()) return out;
  std::string_view rest = name.substr(colon + 1);
  std::string key, value;
  bool reading_value = false, in_quotes = false, escaped = false;
  auto end_pair = [&] {
    std::string k(text::TrimSpace(key));
    std::string v(text::TrimSpace(value));
    if (!k.empty()) out[k] = UnquoteObjectNameValue(v);
    key.clear();
    value.clear();
    reading_value = false;
  };
  size_t i = 0;
  while (i < rest.size()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(rest.substr(i), &cp);
    if (n == 0) n = 1;
    std::string_view ch = rest.substr(i, n);
    i += n;
    if (escaped) {
      (reading_value ? value : key) += ch;
      escaped = false;
    } else if (ch == "\\") {
      escaped = true;
    } else if (ch == "\"") {
      in_quotes = !in_quotes;
    } else if (ch == "=" && !reading_value) {
      reading_value = true;
    } else if (ch == "," && !in_quotes) {
      end_pair();
    } else {
      (reading_value ? value : key) += ch;
    }
  }
  end_pair();
  return out;
}

bool ContainsFold(std::string_view s, std::string_view search) {
  if (search.empty()) return true;
  return text::ToLower(s).find(text::ToLower(search)) != std::string::npos;
}

int64_t Int64FromAny(const json::Value* v) {
  if (v == nullptr) return 0;
  if (v->is_number()) {
    bool clamped = false;
    if (auto n = DecimalText(v->text(), &clamped)) return *n;
    if (auto d = NumberOf(v->text())) return Truncate(*d);
    return 0;
  }
  if (v->is_string()) {
    bool clamped = false;
    return DecimalText(v->text(), &clamped).value_or(0);
  }
  return 0;
}

std::optional<int64_t> AsInt64Ptr(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return Int64FromAny(v);
  if (v->is_string()) {
    bool clamped = false;
    auto n = DecimalText(v->text(), &clamped);
    if (!n || clamped) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::optional<std::string> AsStringPtr(const json::Value* v) {
  if (v != nullptr && v->is_string()) return v->text();
  return std::nullopt;
}

std::string ValueText(const json::Value* v) {
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return v->text();
  if (v->is_bool()) return v->bool_value() ? "true" : "false";
  if (v->is_number()) {
    if (auto d = NumberOf(v->text())) return GoFloat(*d);
    return v->text();
  }
  return json::Serialize(*v);
}

bool BoolRule(const json::Value* v) {
  if (v == nullptr) return false;
  if (v->is_bool()) return v->bool_value();
  if (v->is_string()) return text::EqualFold(v->text(), "true") || v->text() == "1";
  return false;
}

const json::Value* GetMapValue(const Attributes& m, const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    if (auto it = m.find(k); it != m.end()) return &it->second;
  }
  std::map<std::string, const json::Value*> lower;
  for (const auto& [k, v] : m) lower.emplace(text::ToLower(k), &v);
  for (const auto& k : keys) {
    if (auto it = lower.find(text::ToLower(k)); it != lower.end()) return it->second;
  }
  return nullptr;
}

std::vector<std::string> NormalizeStringList(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.array()) out.push_back(ValueText(&e));
  return out;
}

Result<std::optional<json::Value>> ParseJSONString(const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::optional<json::Value>();
  std::string serialized = v->is_string() ? std::string() : json::Serialize(*v);
  std::string_view t = v->is_string() ? std::string_view(v->text()) : serialized;
  if (t.empty()) return std::optional<json::Value>();
  VORN_ASSIGN_OR_RETURN(json::Value parsed, json::ParseAnswer(t));
  return std::optional<json::Value>(std::move(parsed));
}

}  // namespace vorn::artemis
