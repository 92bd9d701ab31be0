#include "internal/core/brokers/tarantool/lua.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::tarantool {
namespace {

// Integers a double holds exactly; beyond them Lua needs a 64-bit integer literal.
constexpr int64_t kExactDouble = int64_t{1} << 53;

Status CheckFinite(const Value& v) {
  if (v.is_float() && !std::isfinite(v.number_value())) {
    return Fail("a non-finite number cannot be sent to Tarantool");
  }
  return {};
}

}  // namespace

std::string EscapeLuaJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(u));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string QuoteLuaString(std::string_view text) { return "\"" + EscapeLuaJSON(text) + "\""; }

std::string LongBracket(std::string_view text) {
  for (size_t n = 0;; ++n) {
    std::string close = "]" + std::string(n, '=') + "]";
    if (text.find(close) != std::string_view::npos) continue;
    // A line break right after the opening bracket would be dropped by Lua: keep it with a
    // second one.
    std::string open = "[" + std::string(n, '=') + "[";
    if (!text.empty() && (text.front() == '\n' || text.front() == '\r')) open += '\n';
    return open + std::string(text) + close;
  }
}

Result<std::string> ValueToLua(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNil:
      return std::string("nil");
    case Value::Kind::kBool:
      return std::string(v.bool_value() ? "true" : "false");
    case Value::Kind::kInt:
      if (v.int_value() > kExactDouble || v.int_value() < -kExactDouble) {
        return std::to_string(v.int_value()) + "LL";
      }
      return std::to_string(v.int_value());
    case Value::Kind::kUint:
      if (v.uint_value() > static_cast<uint64_t>(kExactDouble)) {
        return std::to_string(v.uint_value()) + "ULL";
      }
      return std::to_string(v.uint_value());
    case Value::Kind::kFloat:
    case Value::Kind::kDouble:
      VORN_TRY(CheckFinite(v));
      return TextForm(v);
    case Value::Kind::kString:
      return QuoteLuaString(v.text());
    case Value::Kind::kArray: {
      std::string out = "{";
      for (size_t i = 0; i < v.array().size(); ++i) {
        if (i > 0) out += ", ";
        VORN_ASSIGN_OR_RETURN(std::string e, ValueToLua(v.array()[i]));
        out += e;
      }
      return out + "}";
    }
    case Value::Kind::kMap:
      return MapToLuaTable(v.map());
  }
  return std::string("nil");
}

Result<std::string> MapToLuaTable(const Value::Map& map) {
  if (map.empty()) return std::string("{}");
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += '[';
    out += QuoteLuaString(k.is_string() ? k.text() : TextForm(k));
    out += "] = ";
    VORN_ASSIGN_OR_RETURN(std::string e, ValueToLua(v));
    out += e;
  }
  return out + "}";
}

Value ToJSONSafe(const Value& v) {
  if (v.is_array()) {
    Value::Array items;
    items.reserve(v.array().size());
    for (const Value& e : v.array()) items.push_back(ToJSONSafe(e));
    return Value::List(std::move(items));
  }
  if (v.is_map()) {
    Value::Map entries;
    entries.reserve(v.map().size());
    for (const auto& [k, e] : v.map()) {
      entries.emplace_back(k.is_string() ? k : Value::String(TextForm(k)), ToJSONSafe(e));
    }
    return Value::MakeMap(std::move(entries));
  }
  return v;
}

bool CastToMap(const Value& v, Value::Map& out) {
  if (!v.is_map()) return false;
  out.clear();
  for (const auto& [k, e] : v.map()) {
    out.emplace_back(k.is_string() ? k : Value::String(TextForm(k)), e);
  }
  return true;
}

int64_t SafeLong(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInt:
      return v.int_value();
    case Value::Kind::kUint:
      return static_cast<int64_t>(v.uint_value());
    case Value::Kind::kFloat:
    case Value::Kind::kDouble: {
      double d = v.number_value();
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
      return static_cast<int64_t>(d);
    }
    case Value::Kind::kString: {
      std::string_view s = v.text();
      size_t i = s.find_first_not_of(" \t\n\r\v\f");
      if (i == std::string_view::npos) return 0;
      s.remove_prefix(i);
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      int64_t n = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), n);
      if (r.ec != std::errc()) return 0;
      return n;
    }
    default:
      return 0;
  }
}

std::string EvalResultText(const std::vector<Value>& values) {
  if (values.empty()) return {};
  const Value& first = values.front();
  if (first.is_string()) return first.text();
  if (first.is_array() && !first.array().empty() && first.array().front().is_string()) {
    return first.array().front().text();
  }
  return {};
}

Value FromJson(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNull:
      return Value();
    case json::Kind::kBool:
      return Value::Bool(v.bool_value());
    case json::Kind::kNumber: {
      const std::string& t = v.text();
      const char* b = t.data();
      const char* e = b + t.size();
      if (t.find_first_of(".eE") == std::string::npos) {
        int64_t i = 0;
        if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) {
          return Value::Int(i);
        }
        uint64_t u = 0;
        if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) {
          return Value::Uint(u);
        }
      }
      double d = 0;
      std::from_chars(b, e, d);
      return Value::Double(d);
    }
    case json::Kind::kString:
      return Value::String(v.text());
    case json::Kind::kArray: {
      Value::Array items;
      items.reserve(v.array().size());
      for (const json::Value& e : v.array()) items.push_back(FromJson(e));
      return Value::List(std::move(items));
    }
    case json::Kind::kObject: {
      Value::Map entries;
      entries.reserve(v.object().size());
      for (const json::Member& m : v.object()) {
        entries.emplace_back(Value::String(m.key), FromJson(m.value));
      }
      return Value::MakeMap(std::move(entries));
    }
  }
  return Value();
}

Result<Value> ParseJson(std::string_view text) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::ParseAnswer(text));
  return FromJson(v);
}

namespace {

Status WriteJson(json::Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNil:
      w.Null();
      return {};
    case Value::Kind::kBool:
      w.Bool(v.bool_value());
      return {};
    case Value::Kind::kInt:
      w.Int(v.int_value());
      return {};
    case Value::Kind::kUint:
      w.Raw(std::to_string(v.uint_value()));
      return {};
    case Value::Kind::kFloat:
    case Value::Kind::kDouble:
      VORN_TRY(CheckFinite(v));
      return w.Float64(v.number_value());
    case Value::Kind::kString:
      w.String(v.text());
      return {};
    case Value::Kind::kArray:
      w.BeginArray();
      for (const Value& e : v.array()) VORN_TRY(WriteJson(w, e));
      w.EndArray();
      return {};
    case Value::Kind::kMap: {
      std::vector<std::pair<std::string, const Value*>> entries;
      for (const auto& [k, e] : v.map()) {
        entries.emplace_back(k.is_string() ? k.text() : TextForm(k), &e);
      }
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      w.BeginObject();
      for (const auto& [k, e] : entries) {
        w.Key(k);
        VORN_TRY(WriteJson(w, *e));
      }
      w.EndObject();
      return {};
    }
  }
  return {};
}

}  // namespace

Result<std::string> ToJsonText(const Value& v) {
  json::Writer w;
  VORN_TRY(WriteJson(w, v));
  return w.Take();
}

Result<json::Value> ToJsonValue(const Value& v) {
  VORN_ASSIGN_OR_RETURN(std::string text, ToJsonText(v));
  return json::Parse(text);
}

}  // namespace vorn::tarantool
