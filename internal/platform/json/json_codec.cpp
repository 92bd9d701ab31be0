#include "internal/platform/json/json_codec.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "internal/platform/json/json_time.hpp"

namespace vorn::json {
namespace {

bool IsIntegerText(std::string_view s) {
  size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void DecodeContext::Mismatch(const Value& v, std::string_view got) {
  if (failed_) return;
  failed_ = true;
  issue_.kind = ReadIssue::Kind::kType;
  issue_.expected = std::string(expected_);
  issue_.got = got.empty() ? std::string(KindName(v.kind())) : std::string(got);
  issue_.field.clear();
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) issue_.field += '.';
    issue_.field += fields_[i];
  }
  issue_.offset = source_.empty() ? 0 : OffsetAfterValue(source_, v.ordinal());
  if (!record_.empty() || !issue_.field.empty()) {
    issue_.message = fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                                 issue_.got, record_, issue_.field, issue_.expected);
  } else {
    issue_.message = fmt::format("json: cannot unmarshal {} into Go value of type {}", issue_.got,
                                 issue_.expected);
  }
  error_ = Error(issue_.message);
}

void DecodeContext::Save(Error e) {
  if (failed_) return;
  failed_ = true;
  issue_.kind = ReadIssue::Kind::kOther;
  issue_.message = e.Text();
  error_ = std::move(e);
}

Status DecodeContext::Finish() const {
  if (failed_) return Fail(error_);
  return {};
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

int MatchName(std::string_view key, const std::string_view* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (names[i] == key) return i;
  }
  for (int i = 0; i < count; ++i) {
    if (EqualFold(names[i], key)) return i;
  }
  return -1;
}

std::string_view ElementType(std::string_view type) {
  if (type.substr(0, 2) == "[]") return type.substr(2);
  if (type.substr(0, 11) == "map[string]") return type.substr(11);
  return type;
}

Status FromJson(const Value& v, std::string& out, DecodeContext& ctx) {
  if (v.is_string()) {
    out = v.text();
  } else if (!v.is_null()) {
    ctx.Mismatch(v);
  }
  return {};
}

Status FromJson(const Value& v, bool& out, DecodeContext& ctx) {
  if (v.is_bool()) {
    out = v.bool_value();
  } else if (!v.is_null()) {
    ctx.Mismatch(v);
  }
  return {};
}

Status FromJson(const Value& v, std::int64_t& out, DecodeContext& ctx) {
  if (v.is_null()) return {};
  if (!v.is_number()) {
    ctx.Mismatch(v);
    return {};
  }
  const std::string& s = v.text();
  std::int64_t n = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), n);
  if (!IsIntegerText(s) || res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    ctx.Mismatch(v, "number " + s);
    return {};
  }
  out = n;
  return {};
}

Status FromJson(const Value& v, float& out, DecodeContext& ctx) {
  if (v.is_null()) return {};
  if (!v.is_number()) {
    ctx.Mismatch(v);
    return {};
  }
  float f = std::strtof(v.text().c_str(), nullptr);
  if (std::isinf(f)) {
    ctx.Mismatch(v, "number " + v.text());
    return {};
  }
  out = f;
  return {};
}

Status FromJson(const Value& v, double& out, DecodeContext& ctx) {
  if (v.is_null()) return {};
  if (!v.is_number()) {
    ctx.Mismatch(v);
    return {};
  }
  double d = std::strtod(v.text().c_str(), nullptr);
  if (std::isinf(d)) {
    ctx.Mismatch(v, "number " + v.text());
    return {};
  }
  out = d;
  return {};
}

Status FromJson(const Value& v, Time& out, DecodeContext& ctx) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Fail("Time.UnmarshalJSON: input is not a JSON string");
  VORN_ASSIGN_OR_RETURN(out, ParseDateTime(v.text()));
  return {};
}

Status FromJson(const Value& v, Bytes& out, DecodeContext& ctx) {
  if (v.is_null()) {
    out.data.clear();
    return {};
  }
  if (!v.is_string()) {
    ctx.Mismatch(v);
    return {};
  }
  auto bytes = DecodeBase64(v.text());
  if (!bytes) {
    ctx.Save(bytes.error());
    return {};
  }
  out.data = std::move(*bytes);
  return {};
}

Status FromJson(const Value& v, Value& out, DecodeContext& ctx) {
  out = v;
  return {};
}

Status ToJson(Writer& w, const std::string& v) {
  w.String(v);
  return {};
}

Status ToJson(Writer& w, bool v) {
  w.Bool(v);
  return {};
}

Status ToJson(Writer& w, std::int64_t v) {
  w.Int(v);
  return {};
}

Status ToJson(Writer& w, float v) { return w.Float32(v); }

Status ToJson(Writer& w, double v) { return w.Float64(v); }

Status ToJson(Writer& w, const Time& v) {
  auto text = FormatDateTime(v);
  if (!text) return FailWrap("json: error calling MarshalJSON for type time.Time", text.error());
  w.String(*text);
  return {};
}

Status ToJson(Writer& w, const Bytes& v) {
  w.String(EncodeBase64(v.data));
  return {};
}

Status ToJson(Writer& w, const Value& v) {
  WriteValue(w, v, KeyOrder::kSortedDeep);
  return {};
}

}  // namespace vorn::json
