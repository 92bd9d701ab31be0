#include "internal/platform/yamljson/yaml_json.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "internal/platform/json/json_writer.hpp"

namespace vorn::yamljson {
namespace {

bool IsNull(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

bool AllOf(std::string_view s, size_t from, bool (*pred)(char)) {
  if (from >= s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), pred);
}
bool Dec(char c) { return c >= '0' && c <= '9'; }
bool Oct(char c) { return c >= '0' && c <= '7'; }
bool Hex(char c) { return Dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number of the core schema as JSON number text, or nothing.
std::optional<std::string> NumberText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t sign = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  auto as_int = [&](std::string_view digits, int base, bool neg) -> std::optional<std::string> {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec == std::errc() && p == digits.data() + digits.size()) {
      if (!neg) return std::to_string(v);
      if (v <= static_cast<uint64_t>(INT64_MAX) + 1) {
        return v == 0 ? std::string("0") : "-" + std::to_string(v);
      }
    }
    // Too large for 64 bits: as a float.
    double d = std::strtod(std::string(s).c_str(), nullptr);
    auto f = json::FormatFloat64(d);
    return f ? std::optional<std::string>(*f) : std::nullopt;
  };
  if (AllOf(s, sign, Dec)) return as_int(s.substr(sign), 10, s[0] == '-');
  if (sign == 0 && s.size() > 2 && s[0] == '0' && s[1] == 'o' && AllOf(s, 2, Oct)) {
    return as_int(s.substr(2), 8, false);
  }
  if (sign == 0 && s.size() > 2 && s[0] == '0' && s[1] == 'x' && AllOf(s, 2, Hex)) {
    return as_int(s.substr(2), 16, false);
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  size_t i = sign, int_digits = 0, frac_digits = 0;
  while (i < s.size() && Dec(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && Dec(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && Dec(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double d = std::strtod(std::string(s).c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  auto f = json::FormatFloat64(d);
  return f ? std::optional<std::string>(*f) : std::nullopt;
}

json::Value Scalar(const YAML::Node& node) {
  const std::string& s = node.Scalar();
  const std::string& tag = node.Tag();
  constexpr std::string_view kStd = "tag:yaml.org,2002:";
  std::string_view kind;
  if (tag.rfind(kStd, 0) == 0) kind = std::string_view(tag).substr(kStd.size());
  // "!" marks a quoted or block scalar, "?" a plain one.
  if (kind == "str" || (tag != "?" && kind.empty())) return json::Value::String(s);
  if (kind == "null" || (kind.empty() && IsNull(s))) return json::Value();
  if (s == "true" || s == "True" || s == "TRUE") return json::Value::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return json::Value::Bool(false);
  if (auto n = NumberText(s)) return json::Value::Number(*n);
  return json::Value::String(s);
}

class Converter {
 public:
  explicit Converter(const ReadLimits& limits) : limits_(limits) {}

  Result<json::Value> Convert(const YAML::Node& node, size_t depth) {
    if (++values_ > limits_.max_values) {
      return Failf("yaml: more than {} values once aliases are expanded", limits_.max_values);
    }
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        VORN_TRY(Spend(node.Scalar().size()));
        return Scalar(node);
      case YAML::NodeType::Sequence: {
        if (depth >= limits_.max_depth) return Deep();
        json::Value out = json::Value::MakeArray();
        for (const auto& item : node) {
          VORN_ASSIGN_OR_RETURN(json::Value v, Convert(item, depth + 1));
          out.array().push_back(std::move(v));
        }
        return out;
      }
      case YAML::NodeType::Map: {
        if (depth >= limits_.max_depth) return Deep();
        json::Value out = json::Value::MakeObject();
        std::vector<const YAML::Node*> merges;
        std::vector<YAML::Node> keep;  // the merge values, alive until merged
        for (const auto& kv : node) {
          if (!kv.first.IsScalar()) {
            return Failf("yaml: line {}: a mapping key must be a scalar", kv.first.Mark().line + 1);
          }
          if (kv.first.Tag() == "?" && kv.first.Scalar() == "<<") {
            keep.push_back(kv.second);
            continue;
          }
          VORN_TRY(Spend(kv.first.Scalar().size()));
          VORN_ASSIGN_OR_RETURN(json::Value v, Convert(kv.second, depth + 1));
          out.Set(kv.first.Scalar(), std::move(v));
        }
        for (const auto& m : keep) {
          std::vector<YAML::Node> sources;
          if (m.IsMap()) {
            sources.push_back(m);
          } else if (m.IsSequence()) {
            for (const auto& s : m) sources.push_back(s);
          }
          for (const auto& src : sources) {
            if (!src.IsMap()) {
              return Failf("yaml: line {}: a merge key must name mappings", src.Mark().line + 1);
            }
            VORN_ASSIGN_OR_RETURN(json::Value merged, Convert(src, depth + 1));
            for (auto& member : merged.object()) {
              if (out.Find(member.key) == nullptr) out.object().push_back(std::move(member));
            }
          }
        }
        return out;
      }
      default:
        return json::Value();
    }
  }

 private:
  // Counts the text a value adds, before it is copied.
  Status Spend(size_t bytes) {
    bytes_ += bytes;
    if (bytes_ > limits_.max_bytes) {
      return Failf("yaml: more than {} MiB of text once aliases are expanded",
                   limits_.max_bytes >> 20);
    }
    return {};
  }
  tl::unexpected<Error> Deep() const {
    return Failf("yaml: nesting deeper than {} levels", limits_.max_depth);
  }
  const ReadLimits& limits_;
  size_t values_ = 0;
  size_t bytes_ = 0;
};

bool PlainKey(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || Dec(c) || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  if (Dec(k[0]) || k[0] == '-' || k[0] == '.') return false;
  std::string lower(k);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::string_view kReserved[] = {"true", "false", "null", "yes", "no", "on",
                                                   "off",  "y",     "n",    "nan", "inf"};
  return std::find(std::begin(kReserved), std::end(kReserved), lower) == std::end(kReserved);
}

void Emit(YAML::Emitter& out, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNull:
      out << YAML::Null;
      break;
    case json::Kind::kBool:
      out << (v.bool_value() ? "true" : "false");
      break;
    case json::Kind::kNumber:
      out << v.text();
      break;
    case json::Kind::kString:
      out << YAML::DoubleQuoted << v.text();
      break;
    case json::Kind::kArray:
      if (v.array().empty()) {
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        break;
      }
      out << YAML::BeginSeq;
      for (const auto& item : v.array()) Emit(out, item);
      out << YAML::EndSeq;
      break;
    case json::Kind::kObject:
      if (v.object().empty()) {
        out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        break;
      }
      out << YAML::BeginMap;
      for (const auto& m : v.object()) {
        out << YAML::Key;
        if (PlainKey(m.key)) {
          out << m.key;
        } else {
          out << YAML::DoubleQuoted << m.key;
        }
        out << YAML::Value;
        Emit(out, m.value);
      }
      out << YAML::EndMap;
      break;
  }
}

}  // namespace

Result<json::Value> Read(std::string_view text, const ReadLimits& limits) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Converter c(limits);
    return c.Convert(root, 0);
  } catch (const YAML::Exception& e) {
    return Failf("yaml: line {}: {}", e.mark.line + 1, e.msg);
  }
}

std::string Write(const json::Value& v) {
  YAML::Emitter out;
  out.SetIndent(2);
  Emit(out, v);
  std::string text = out.c_str();
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace vorn::yamljson
