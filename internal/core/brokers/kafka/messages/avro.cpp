#include "internal/core/brokers/kafka/messages/avro.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::kafka::messages {
namespace {

constexpr int kMaxDepth = 64;                  // schema and value nesting followed at most
constexpr size_t kMaxSteps = size_t{1} << 20;  // values encoded (union branches tried included)

bool Primitive(std::string_view t) {
  return t == "null" || t == "boolean" || t == "int" || t == "long" || t == "float" ||
         t == "double" || t == "bytes" || t == "string";
}

bool Named(std::string_view t) {
  return t == "record" || t == "error" || t == "enum" || t == "fixed";
}

std::string FullName(const json::Value& s, std::string_view ns) {
  const json::Value* name = s.Find("name");
  if (name == nullptr || !name->is_string()) return "";
  if (name->text().find('.') != std::string::npos) return name->text();
  const json::Value* own = s.Find("namespace");
  std::string_view space = own != nullptr && own->is_string() ? std::string_view(own->text()) : ns;
  return space.empty() ? name->text() : fmt::format("{}.{}", space, name->text());
}

std::string_view SpaceOf(std::string_view full) {
  const size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : full.substr(0, dot);
}

void ZigZag(int64_t n, std::string& out) {
  uint64_t z = (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
  do {
    const auto b = static_cast<unsigned char>(z & 0x7f);
    z >>= 7;
    out.push_back(static_cast<char>(z != 0 ? (b | 0x80) : b));
  } while (z != 0);
}

template <class T>
void LittleEndian(T v, std::string& out) {
  auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v);
  for (size_t i = 0; i < sizeof(T); ++i, bits >>= 8) out.push_back(static_cast<char>(bits & 0xff));
}

// The bytes of a string of characters U+0000 to U+00FF (each character one byte).
std::optional<std::string> Latin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out.push_back(
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

class Encoder {
 public:
  explicit Encoder(size_t max_bytes) : max_(max_bytes) {}

  Status Collect(const json::Value& s, std::string_view ns, int depth) {
    if (depth > kMaxDepth) return Failf("the schema is nested deeper than {}", kMaxDepth);
    if (s.is_array()) {
      for (const auto& b : s.array()) VORN_TRY(Collect(b, ns, depth + 1));
      return {};
    }
    if (!s.is_object()) return {};
    const json::Value* t = s.Find("type");
    if (t == nullptr) return Fail("the schema has an object without \"type\"");
    if (!t->is_string()) return Collect(*t, ns, depth + 1);
    if (Named(t->text())) {
      std::string full = FullName(s, ns);
      if (full.empty()) return Failf("the schema has a {} without a name", t->text());
      named_.emplace(full, Type{&s, std::string(SpaceOf(full))});
      const std::string_view inner = SpaceOf(full);
      if (const json::Value* fields = s.Find("fields"); fields != nullptr && fields->is_array()) {
        for (const auto& f : fields->array()) {
          if (const json::Value* ft = f.Find("type")) VORN_TRY(Collect(*ft, inner, depth + 1));
        }
      }
      return {};
    }
    if (const json::Value* items = s.Find("items")) VORN_TRY(Collect(*items, ns, depth + 1));
    if (const json::Value* values = s.Find("values")) VORN_TRY(Collect(*values, ns, depth + 1));
    return {};
  }

  Status Encode(const json::Value& s, const json::Value& v, std::string_view ns,
                const std::string& at, int depth, std::string& out) {
    if (depth > kMaxDepth) return Failf("{}: nested deeper than {}", at, kMaxDepth);
    if (++steps_ > kMaxSteps) return Failf("{}: the value takes too many steps to encode", at);
    Status st = EncodeOne(s, v, ns, at, depth, out);
    if (st && out.size() > max_) return Failf("the encoded value exceeds {} bytes", max_);
    return st;
  }

 private:
  struct Type {
    const json::Value* schema;
    std::string ns;
  };

  const Type* Find(std::string_view name, std::string_view ns) const {
    if (auto it = named_.find(std::string(name)); it != named_.end()) return &it->second;
    if (!ns.empty()) {
      if (auto it = named_.find(fmt::format("{}.{}", ns, name)); it != named_.end())
        return &it->second;
    }
    return nullptr;
  }

  // The name a union branch goes by in Avro's JSON form of a union.
  std::string BranchName(const json::Value& b, std::string_view ns) const {
    if (b.is_string()) {
      if (Primitive(b.text())) return b.text();
      const Type* t = Find(b.text(), ns);
      return t != nullptr ? FullName(*t->schema, t->ns) : b.text();
    }
    if (!b.is_object()) return "";
    const json::Value* t = b.Find("type");
    if (t == nullptr || !t->is_string()) return "";
    return Named(t->text()) ? FullName(b, ns) : t->text();
  }

  Status EncodeOne(const json::Value& s, const json::Value& v, std::string_view ns,
                   const std::string& at, int depth, std::string& out) {
    if (s.is_array()) return Union(s, v, ns, at, depth, out);
    if (s.is_string()) {
      if (Primitive(s.text())) return Simple(s.text(), v, at, out);
      const Type* t = Find(s.text(), ns);
      if (t == nullptr) return Failf("the schema names the unknown type {:?}", s.text());
      return Encode(*t->schema, v, t->ns, at, depth + 1, out);
    }
    if (!s.is_object()) return Fail("the schema is not an Avro schema");
    const json::Value* type = s.Find("type");
    if (type == nullptr) return Fail("the schema has an object without \"type\"");
    if (!type->is_string()) return Encode(*type, v, ns, at, depth + 1, out);
    const std::string& t = type->text();
    if (t == "record" || t == "error") return Record(s, v, ns, at, depth, out);
    if (t == "enum") return Enum(s, v, ns, at, out);
    if (t == "fixed") return Fixed(s, v, ns, at, out);
    if (t == "array" || t == "map") {
      const json::Value* inner = s.Find(t == "array" ? "items" : "values");
      if (inner == nullptr)
        return Failf("the schema has an {} without {}", t,
                     t == "array" ? "\"items\"" : "\"values\"");
      return t == "array" ? Array(*inner, v, ns, at, depth, out)
                          : Map(*inner, v, ns, at, depth, out);
    }
    return Encode(*type, v, ns, at, depth + 1, out);  // a primitive or named type with attributes
  }

  Status Simple(std::string_view t, const json::Value& v, const std::string& at, std::string& out) {
    auto expected = [&](std::string_view what) {
      return Failf("{}: expected {}, not {}", at, what, json::KindName(v.kind()));
    };
    if (t == "null") return v.is_null() ? Status{} : expected("null");
    if (t == "boolean") {
      if (!v.is_bool()) return expected("a boolean");
      out.push_back(v.bool_value() ? '\1' : '\0');
      return {};
    }
    if (t == "int" || t == "long") {
      const bool narrow = t == "int";
      int64_t n = 0;
      const std::string& text = v.text();
      auto r = v.is_number() ? std::from_chars(text.data(), text.data() + text.size(), n)
                             : std::from_chars_result{text.data(), std::errc::invalid_argument};
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() ||
          (narrow &&
           (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()))) {
        return Failf("{}: expected {} integer, not {}", at, narrow ? "a 32-bit" : "a 64-bit",
                     v.is_number() ? text : std::string(json::KindName(v.kind())));
      }
      ZigZag(n, out);
      return {};
    }
    if (t == "float" || t == "double") {
      double d = 0;
      const std::string& text = v.text();
      auto r = v.is_number() ? std::from_chars(text.data(), text.data() + text.size(), d)
                             : std::from_chars_result{text.data(), std::errc::invalid_argument};
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return expected("a number");
      if (t == "float") {
        LittleEndian(static_cast<float>(d), out);
      } else {
        LittleEndian(d, out);
      }
      return {};
    }
    if (!v.is_string()) return expected(t == "bytes" ? "a string of bytes" : "a string");
    if (t == "string") {
      ZigZag(static_cast<int64_t>(v.text().size()), out);
      out += v.text();
      return {};
    }
    auto bytes = Latin1(v.text());
    if (!bytes) return Failf("{}: bytes are characters U+0000 to U+00FF", at);
    ZigZag(static_cast<int64_t>(bytes->size()), out);
    out += *bytes;
    return {};
  }

  Status Record(const json::Value& s, const json::Value& v, std::string_view ns,
                const std::string& at, int depth, std::string& out) {
    const std::string full = FullName(s, ns);
    if (!v.is_object())
      return Failf("{}: expected an object for record {}, not {}", at, full,
                   json::KindName(v.kind()));
    const json::Value* fields = s.Find("fields");
    if (fields == nullptr || !fields->is_array())
      return Failf("the schema's record {} has no fields", full);
    const std::string_view inner = SpaceOf(full);
    for (const auto& m : v.object()) {
      bool known = false;
      for (const auto& f : fields->array()) {
        const json::Value* name = f.Find("name");
        known = known || (name != nullptr && name->text() == m.key);
      }
      if (!known) return Failf("{}: record {} has no field {:?}", at, full, m.key);
    }
    for (const auto& f : fields->array()) {
      const json::Value* name = f.Find("name");
      const json::Value* type = f.Find("type");
      if (name == nullptr || !name->is_string() || type == nullptr)
        return Failf("the schema's record {} has a field without name or type", full);
      const json::Value* given = v.Find(name->text());
      if (given == nullptr) given = f.Find("default");
      if (given == nullptr)
        return Failf("{}: field {:?} of record {} is missing and has no default", at, name->text(),
                     full);
      VORN_TRY(
          Encode(*type, *given, inner, fmt::format("{}.{}", at, name->text()), depth + 1, out));
    }
    return {};
  }

  Status Enum(const json::Value& s, const json::Value& v, std::string_view ns,
              const std::string& at, std::string& out) {
    const json::Value* symbols = s.Find("symbols");
    if (symbols == nullptr || !symbols->is_array())
      return Fail("the schema has an enum without symbols");
    if (v.is_string()) {
      const auto& list = symbols->array();
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].text() == v.text()) {
          ZigZag(static_cast<int64_t>(i), out);
          return {};
        }
      }
    }
    return Failf("{}: expected a symbol of enum {}", at, FullName(s, ns));
  }

  Status Fixed(const json::Value& s, const json::Value& v, std::string_view ns,
               const std::string& at, std::string& out) {
    const json::Value* size = s.Find("size");
    int64_t n = -1;
    if (size != nullptr && size->is_number())
      (void)std::from_chars(size->text().data(), size->text().data() + size->text().size(), n);
    if (n < 0) return Fail("the schema has a fixed without a size");
    auto bytes = v.is_string() ? Latin1(v.text()) : std::nullopt;
    if (!bytes || bytes->size() != static_cast<size_t>(n)) {
      return Failf("{}: expected {} bytes (characters U+0000 to U+00FF) for fixed {}", at, n,
                   FullName(s, ns));
    }
    out += *bytes;
    return {};
  }

  Status Array(const json::Value& items, const json::Value& v, std::string_view ns,
               const std::string& at, int depth, std::string& out) {
    if (!v.is_array()) return Failf("{}: expected an array, not {}", at, json::KindName(v.kind()));
    if (!v.array().empty()) {
      ZigZag(static_cast<int64_t>(v.array().size()), out);
      for (size_t i = 0; i < v.array().size(); ++i) {
        VORN_TRY(Encode(items, v.array()[i], ns, fmt::format("{}[{}]", at, i), depth + 1, out));
      }
    }
    out.push_back('\0');
    return {};
  }

  Status Map(const json::Value& values, const json::Value& v, std::string_view ns,
             const std::string& at, int depth, std::string& out) {
    if (!v.is_object())
      return Failf("{}: expected an object for a map, not {}", at, json::KindName(v.kind()));
    if (!v.object().empty()) {
      ZigZag(static_cast<int64_t>(v.object().size()), out);
      for (const auto& m : v.object()) {
        ZigZag(static_cast<int64_t>(m.key.size()), out);
        out += m.key;
        VORN_TRY(Encode(values, m.value, ns, fmt::format("{}[{:?}]", at, m.key), depth + 1, out));
      }
    }
    out.push_back('\0');
    return {};
  }

  Status Union(const json::Value& s, const json::Value& v, std::string_view ns,
               const std::string& at, int depth, std::string& out) {
    const auto& branches = s.array();
    if (v.is_object() && v.object().size() == 1) {
      const auto& only = v.object().front();
      for (size_t i = 0; i < branches.size(); ++i) {
        const std::string name = BranchName(branches[i], ns);
        if (!name.empty() && (name == only.key || name.substr(name.rfind('.') + 1) == only.key)) {
          ZigZag(static_cast<int64_t>(i), out);
          return Encode(branches[i], only.value, ns, at, depth + 1, out);
        }
      }
    }
    for (size_t i = 0; i < branches.size(); ++i) {
      std::string one;
      Status st = Encode(branches[i], v, ns, at, depth + 1, one);
      if (st) {
        ZigZag(static_cast<int64_t>(i), out);
        out += one;
        return {};
      }
      if (steps_ > kMaxSteps) return st;
    }
    return Failf("{}: the value fits no branch of the union", at);
  }

  size_t max_;
  size_t steps_ = 0;
  std::map<std::string, Type> named_;
};

}  // namespace

Result<std::string> AvroEncode(std::string_view schema, std::string_view value, size_t max_bytes) {
  auto s = json::ParseAnswer(schema);
  if (!s) return Failf("the schema is not JSON: {}", s.error().Text());
  auto v = json::ParseAnswer(value);
  if (!v) return Failf("the value is not JSON: {}", v.error().Text());
  Encoder e(max_bytes);
  VORN_TRY(e.Collect(*s, "", 0));
  std::string out;
  VORN_TRY(e.Encode(*s, *v, "", "$", 0, out));
  return out;
}

}  // namespace vorn::kafka::messages
