#include "internal/core/brokers/kafka/client/wire.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::kafka::ecosystem {

std::string StringMember(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  const json::Value* v = obj.Find(key);
  return v != nullptr && v->is_string() ? v->text() : std::string();
}

double NumberToDouble(const json::Value& v) {
  if (!v.is_number()) return 0;
  return std::strtod(v.text().c_str(), nullptr);
}

int64_t NumberToInt(const json::Value& v) {
  if (!v.is_number()) return 0;
  int64_t n = 0;
  const std::string& t = v.text();
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec == std::errc() && p == t.data() + t.size()) return n;
  double d = std::trunc(NumberToDouble(v));
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<int64_t>(d);
}

int64_t IntMember(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return 0;
  const json::Value* v = obj.Find(key);
  return v != nullptr ? NumberToInt(*v) : 0;
}

Result<json::Value> ParseJSON(std::string_view body) { return json::ParseAnswer(body); }

Status ExpectKind(const json::Value& v, json::Kind kind, std::string_view into) {
  if (v.kind() == kind || v.is_null()) return {};
  return Failf("json: cannot unmarshal {} into {}", json::KindName(v.kind()), into);
}

}  // namespace vorn::kafka::ecosystem

namespace vorn::kafka::ecosystem {

std::string FormatShortest(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  if (exp < -4 || exp >= 6) return sci;  // "1e+06", "1.234567e+06", "1e-05"
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string FormatPlain(const json::Value& number) {
  const std::string& t = number.text();
  // An integer literal stays as written, even beyond what a double holds exactly.
  const size_t digits_from = !t.empty() && t[0] == '-' ? 1 : 0;
  if (t.size() > digits_from &&
      t.find_first_not_of("0123456789", digits_from) == std::string::npos) {
    return t == "-0" ? "0" : t;
  }
  const double d = NumberToDouble(number);
  if (!std::isfinite(d)) return FormatShortest(d);
  char buf[400];
  if (d == std::trunc(d)) {
    if (d == 0) return "0";
    // Exact: an integral double prints without rounding.
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string CompactSorted(const json::Value& v) {
  return json::Serialize(v, json::KeyOrder::kSortedDeep);
}

}  // namespace vorn::kafka::ecosystem
