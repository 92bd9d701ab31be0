#include "internal/core/brokers/rabbitmq/client/stream/amqp10.hpp"

#include <algorithm>
#include <cstring>

#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::rabbitmq::stream {
namespace {

using Kind = Amqp10Value::Kind;
constexpr int kMaxDepth = 64;

// The most values one message may hold: bounds the memory a small input can ask for.
constexpr size_t kMaxValues = 100000;

class Reader {
 public:
  Reader(std::string_view in, size_t* values_left) : in_(in), left_(values_left) {}

  Status Count() {
    if (*left_ == 0) return Fail("amqp 1.0: too many values in one message");
    --*left_;
    return {};
  }
  size_t* budget() const { return left_; }

  bool empty() const { return in_.empty(); }
  size_t size() const { return in_.size(); }
  std::string_view rest() const { return in_; }

  Result<uint64_t> Big(size_t n) {
    if (in_.size() < n) return Fail("amqp 1.0: truncated value");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(in_[i]);
    in_.remove_prefix(n);
    return v;
  }
  Result<std::string_view> Take(uint64_t n) {
    if (in_.size() < n) return Fail("amqp 1.0: length beyond the input");
    std::string_view out = in_.substr(0, n);
    in_.remove_prefix(n);
    return out;
  }

 private:
  std::string_view in_;
  size_t* left_;
};

Result<Amqp10Value> Decode(Reader& r, int depth);
Result<Amqp10Value> DecodeCode(Reader& r, uint8_t code, int depth);

Result<Amqp10Value> Compound(Reader& r, uint8_t code, int depth) {
  const size_t width = (code == 0xc0 || code == 0xc1 || code == 0xe0) ? 1 : 4;
  VORN_ASSIGN_OR_RETURN(uint64_t size, r.Big(width));
  VORN_ASSIGN_OR_RETURN(std::string_view body, r.Take(size));
  Reader in(body, r.budget());
  VORN_ASSIGN_OR_RETURN(uint64_t count, in.Big(width));
  if (count > body.size()) return Fail("amqp 1.0: more items than bytes");
  Amqp10Value v;
  if (code == 0xe0 || code == 0xf0) {
    v.kind = Kind::kArray;
    // One constructor for every element, possibly described.
    if (in.empty()) return Fail("amqp 1.0: array without a constructor");
    std::optional<Amqp10Value> descriptor;
    VORN_ASSIGN_OR_RETURN(uint64_t elem, in.Big(1));
    if (elem == 0x00) {
      VORN_ASSIGN_OR_RETURN(Amqp10Value d, Decode(in, depth + 1));
      descriptor = std::move(d);
      VORN_ASSIGN_OR_RETURN(elem, in.Big(1));
    }
    if (elem == 0x00) return Fail("amqp 1.0: nested descriptor in an array constructor");
    for (uint64_t i = 0; i < count; ++i) {
      VORN_ASSIGN_OR_RETURN(Amqp10Value item,
                            DecodeCode(in, static_cast<uint8_t>(elem), depth + 1));
      v.items.push_back(std::move(item));
    }
    if (!descriptor) return v;
    // An array of described values: the one descriptor around the array of their values.
    Amqp10Value d;
    d.kind = Kind::kDescribed;
    d.items.push_back(std::move(*descriptor));
    d.items.push_back(std::move(v));
    return d;
  }
  v.kind = (code == 0xc1 || code == 0xd1) ? Kind::kMap : Kind::kList;
  if (v.kind == Kind::kMap && count % 2 != 0) return Fail("amqp 1.0: map with an odd count");
  // No more room ahead of the items than the values the message may still hold.
  v.items.reserve(std::min<uint64_t>(count, *in.budget()));
  for (uint64_t i = 0; i < count; ++i) {
    VORN_ASSIGN_OR_RETURN(Amqp10Value item, Decode(in, depth + 1));
    v.items.push_back(std::move(item));
  }
  if (!in.empty()) return Fail("amqp 1.0: bytes left after a compound's items");
  return v;
}

Result<Amqp10Value> Decode(Reader& r, int depth) {
  VORN_ASSIGN_OR_RETURN(uint64_t c, r.Big(1));
  return DecodeCode(r, static_cast<uint8_t>(c), depth);
}

Result<Amqp10Value> DecodeCode(Reader& r, uint8_t code, int depth) {
  if (depth > kMaxDepth) return Fail("amqp 1.0: values nested too deep");
  VORN_TRY(r.Count());
  Amqp10Value v;
  auto uint = [&](size_t n) -> Result<Amqp10Value> {
    VORN_ASSIGN_OR_RETURN(v.u, r.Big(n));
    v.kind = Kind::kUint;
    return v;
  };
  auto sint = [&](size_t n) -> Result<Amqp10Value> {
    VORN_ASSIGN_OR_RETURN(uint64_t raw, r.Big(n));
    const unsigned shift = static_cast<unsigned>(64 - 8 * n);
    v.i = static_cast<int64_t>(raw << shift) >> shift;
    v.kind = Kind::kInt;
    return v;
  };
  auto bytes = [&](Kind k, size_t width) -> Result<Amqp10Value> {
    VORN_ASSIGN_OR_RETURN(uint64_t n, r.Big(width));
    VORN_ASSIGN_OR_RETURN(std::string_view b, r.Take(n));
    v.kind = k;
    v.bytes = std::string(b);
    return v;
  };
  switch (code) {
    case 0x00: {
      VORN_ASSIGN_OR_RETURN(Amqp10Value d, Decode(r, depth + 1));
      VORN_ASSIGN_OR_RETURN(Amqp10Value inner, Decode(r, depth + 1));
      v.kind = Kind::kDescribed;
      v.items.push_back(std::move(d));
      v.items.push_back(std::move(inner));
      return v;
    }
    case 0x40:
      return v;
    case 0x41:
    case 0x42:
      v.kind = Kind::kBool;
      v.b = code == 0x41;
      return v;
    case 0x56: {
      VORN_ASSIGN_OR_RETURN(uint64_t b, r.Big(1));
      if (b > 1) return Fail("amqp 1.0: boolean other than 0 or 1");
      v.kind = Kind::kBool;
      v.b = b == 1;
      return v;
    }
    case 0x43:
    case 0x44:
      v.kind = Kind::kUint;
      return v;
    case 0x45:
      v.kind = Kind::kList;
      return v;
    case 0x50:
    case 0x52:
    case 0x53:
      return uint(1);
    case 0x60:
      return uint(2);
    case 0x70:
      return uint(4);
    case 0x80:
      return uint(8);
    case 0x51:
    case 0x54:
    case 0x55:
      return sint(1);
    case 0x61:
      return sint(2);
    case 0x71:
      return sint(4);
    case 0x81:
      return sint(8);
    case 0x83: {
      VORN_ASSIGN_OR_RETURN(Amqp10Value t, sint(8));
      t.kind = Kind::kTimestamp;
      return t;
    }
    case 0x72: {
      VORN_ASSIGN_OR_RETURN(uint64_t raw, r.Big(4));
      auto bits = static_cast<uint32_t>(raw);
      float f;
      std::memcpy(&f, &bits, 4);
      v.kind = Kind::kFloat;
      v.d = f;
      return v;
    }
    case 0x82: {
      VORN_ASSIGN_OR_RETURN(uint64_t raw, r.Big(8));
      std::memcpy(&v.d, &raw, 8);
      v.kind = Kind::kFloat;
      return v;
    }
    case 0x73: {
      VORN_ASSIGN_OR_RETURN(v.u, r.Big(4));
      if (v.u > 0x10FFFF || (v.u >= 0xD800 && v.u <= 0xDFFF)) {
        return Fail("amqp 1.0: char outside Unicode");
      }
      v.kind = Kind::kChar;
      return v;
    }
    case 0x74:
    case 0x84:
    case 0x94: {
      const size_t n = code == 0x74 ? 4 : code == 0x84 ? 8 : 16;
      VORN_ASSIGN_OR_RETURN(std::string_view b, r.Take(n));
      v.kind = Kind::kDecimal;
      v.bytes = std::string(b);
      return v;
    }
    case 0x98: {
      VORN_ASSIGN_OR_RETURN(std::string_view b, r.Take(16));
      v.kind = Kind::kUuid;
      v.bytes = std::string(b);
      return v;
    }
    case 0xa0:
      return bytes(Kind::kBinary, 1);
    case 0xb0:
      return bytes(Kind::kBinary, 4);
    case 0xa1:
      return bytes(Kind::kString, 1);
    case 0xb1:
      return bytes(Kind::kString, 4);
    case 0xa3:
      return bytes(Kind::kSymbol, 1);
    case 0xb3:
      return bytes(Kind::kSymbol, 4);
    case 0xc0:
    case 0xd0:
    case 0xc1:
    case 0xd1:
    case 0xe0:
    case 0xf0:
      return Compound(r, code, depth);
  }
  return Failf("amqp 1.0: unknown type code 0x{:02x}", code);
}

// The section code of a descriptor: a ulong, or the symbolic name of a section.
Result<uint64_t> SectionCode(const Amqp10Value& d) {
  if (d.kind == Kind::kUint) return d.u;
  if (d.kind == Kind::kSymbol) {
    static constexpr std::pair<std::string_view, uint64_t> kNames[] = {
        {"amqp:header:list", 0x70},
        {"amqp:delivery-annotations:map", 0x71},
        {"amqp:message-annotations:map", 0x72},
        {"amqp:properties:list", 0x73},
        {"amqp:application-properties:map", 0x74},
        {"amqp:data:binary", 0x75},
        {"amqp:amqp-sequence:list", 0x76},
        {"amqp:amqp-value:*", 0x77},
        {"amqp:footer:map", 0x78},
    };
    for (const auto& [name, code] : kNames) {
      if (d.bytes == name) return code;
    }
  }
  return Fail("amqp 1.0: unknown section descriptor");
}

bool IsNull(const Amqp10Value& v) { return v.kind == Kind::kNull; }

Result<std::vector<std::pair<Amqp10Value, Amqp10Value>>> MapOf(const Amqp10Value& v,
                                                               std::string_view what) {
  if (v.kind != Kind::kMap) {
    if (IsNull(v)) return std::vector<std::pair<Amqp10Value, Amqp10Value>>{};
    return Failf("amqp 1.0: {} is not a map", what);
  }
  std::vector<std::pair<Amqp10Value, Amqp10Value>> out;
  for (size_t i = 0; i + 1 < v.items.size(); i += 2) out.emplace_back(v.items[i], v.items[i + 1]);
  return out;
}

// A field of a list section: absent past the list's end or when null.
const Amqp10Value* Field(const Amqp10Value& list, size_t i) {
  if (i >= list.items.size() || IsNull(list.items[i])) return nullptr;
  return &list.items[i];
}

Status Text(const Amqp10Value& list, size_t i, std::optional<std::string>& out,
            std::string_view name, bool binary_ok = false) {
  const Amqp10Value* f = Field(list, i);
  if (f == nullptr) return {};
  if (f->kind != Kind::kString && f->kind != Kind::kSymbol &&
      !(binary_ok && f->kind == Kind::kBinary)) {
    return Failf("amqp 1.0: property {} has the wrong type", name);
  }
  out = f->bytes;
  return {};
}

Status Id(const Amqp10Value& list, size_t i, std::optional<Amqp10Value>& out,
          std::string_view name) {
  const Amqp10Value* f = Field(list, i);
  if (f == nullptr) return {};
  if (f->kind != Kind::kUint && f->kind != Kind::kUuid && f->kind != Kind::kBinary &&
      f->kind != Kind::kString && f->kind != Kind::kSymbol) {
    return Failf("amqp 1.0: property {} has the wrong type", name);
  }
  out = *f;
  return {};
}

Status Stamp(const Amqp10Value& list, size_t i, std::optional<int64_t>& out,
             std::string_view name) {
  const Amqp10Value* f = Field(list, i);
  if (f == nullptr) return {};
  if (f->kind != Kind::kTimestamp) return Failf("amqp 1.0: property {} has the wrong type", name);
  out = f->i;
  return {};
}

Result<Amqp10Properties> PropertiesOf(const Amqp10Value& list) {
  if (list.kind != Kind::kList) return Fail("amqp 1.0: properties is not a list");
  Amqp10Properties p;
  VORN_TRY(Id(list, 0, p.message_id, "message-id"));
  VORN_TRY(Text(list, 1, p.user_id, "user-id", true));
  VORN_TRY(Text(list, 2, p.to, "to"));
  VORN_TRY(Text(list, 3, p.subject, "subject"));
  VORN_TRY(Text(list, 4, p.reply_to, "reply-to"));
  VORN_TRY(Id(list, 5, p.correlation_id, "correlation-id"));
  VORN_TRY(Text(list, 6, p.content_type, "content-type"));
  VORN_TRY(Text(list, 7, p.content_encoding, "content-encoding"));
  VORN_TRY(Stamp(list, 8, p.absolute_expiry_time, "absolute-expiry-time"));
  VORN_TRY(Stamp(list, 9, p.creation_time, "creation-time"));
  VORN_TRY(Text(list, 10, p.group_id, "group-id"));
  if (const Amqp10Value* f = Field(list, 11)) {
    if (f->kind != Kind::kUint || f->u > UINT32_MAX) {
      return Fail("amqp 1.0: property group-sequence has the wrong type");
    }
    p.group_sequence = static_cast<uint32_t>(f->u);
  }
  VORN_TRY(Text(list, 12, p.reply_to_group_id, "reply-to-group-id"));
  return p;
}

Result<Amqp10Header> HeaderOf(const Amqp10Value& list) {
  if (list.kind != Kind::kList) return Fail("amqp 1.0: header is not a list");
  Amqp10Header h;
  auto flag = [&](size_t i, bool& out) -> Status {
    const Amqp10Value* f = Field(list, i);
    if (f == nullptr) return {};
    if (f->kind != Kind::kBool) return Fail("amqp 1.0: header field has the wrong type");
    out = f->b;
    return {};
  };
  auto number = [&](size_t i, uint64_t max) -> Result<std::optional<uint64_t>> {
    const Amqp10Value* f = Field(list, i);
    if (f == nullptr) return std::optional<uint64_t>();
    if (f->kind != Kind::kUint || f->u > max) {
      return Fail("amqp 1.0: header field has the wrong type");
    }
    return std::optional<uint64_t>(f->u);
  };
  VORN_TRY(flag(0, h.durable));
  VORN_ASSIGN_OR_RETURN(auto priority, number(1, 255));
  if (priority) h.priority = static_cast<uint8_t>(*priority);
  VORN_ASSIGN_OR_RETURN(auto ttl, number(2, UINT32_MAX));
  if (ttl) h.ttl = static_cast<uint32_t>(*ttl);
  VORN_TRY(flag(3, h.first_acquirer));
  VORN_ASSIGN_OR_RETURN(auto count, number(4, UINT32_MAX));
  if (count) h.delivery_count = static_cast<uint32_t>(*count);
  return h;
}

std::string Hex(std::string_view b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (char c : b) {
    out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xf]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0xf]);
  }
  return out;
}

std::string UuidText(std::string_view b) {
  std::string h = Hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

bool PrintableUtf8(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s, &cp);
    if (n == 0 || cp < 0x20 || cp == 0x7f) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string BinaryText(std::string_view b) {
  return PrintableUtf8(b) ? std::string(b) : "0x" + Hex(b);
}

std::string StampText(int64_t ms) {
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  return FormatRFC3339(Time::FromUnixSeconds(seconds, static_cast<int32_t>(rest * 1000000)));
}

}  // namespace

Result<Amqp10Value> DecodeAmqp10Value(std::string_view bytes, size_t* used) {
  size_t left = kMaxValues;
  Reader r(bytes, &left);
  VORN_ASSIGN_OR_RETURN(Amqp10Value v, Decode(r, 0));
  if (used != nullptr) *used = bytes.size() - r.size();
  return v;
}

Result<Amqp10Message> DecodeAmqp10Message(std::string_view bytes) {
  size_t left = kMaxValues;
  Reader r(bytes, &left);
  Amqp10Message m;
  while (!r.empty()) {
    VORN_ASSIGN_OR_RETURN(Amqp10Value section, Decode(r, 0));
    if (section.kind != Kind::kDescribed) return Fail("amqp 1.0: a section is not described");
    VORN_ASSIGN_OR_RETURN(uint64_t code, SectionCode(section.items[0]));
    const Amqp10Value& body = section.items[1];
    switch (code) {
      case 0x70: {
        VORN_ASSIGN_OR_RETURN(Amqp10Header h, HeaderOf(body));
        m.header = h;
        break;
      }
      case 0x71: {
        VORN_ASSIGN_OR_RETURN(m.delivery_annotations, MapOf(body, "delivery-annotations"));
        break;
      }
      case 0x72: {
        VORN_ASSIGN_OR_RETURN(m.message_annotations, MapOf(body, "message-annotations"));
        break;
      }
      case 0x73: {
        VORN_ASSIGN_OR_RETURN(Amqp10Properties p, PropertiesOf(body));
        m.properties = std::move(p);
        break;
      }
      case 0x74: {
        VORN_ASSIGN_OR_RETURN(auto entries, MapOf(body, "application-properties"));
        for (auto& [k, v] : entries) {
          if (k.kind != Kind::kString && k.kind != Kind::kSymbol) {
            return Fail("amqp 1.0: application property key is not a text");
          }
          m.application_properties.emplace_back(k.bytes, std::move(v));
        }
        break;
      }
      case 0x75:
        if (body.kind != Kind::kBinary) return Fail("amqp 1.0: data section is not binary");
        m.data.push_back(body.bytes);
        break;
      case 0x76:
        if (body.kind != Kind::kList) return Fail("amqp 1.0: sequence section is not a list");
        for (const auto& item : body.items) m.sequence.push_back(item);
        break;
      case 0x77:
        m.value = body;
        break;
      case 0x78: {
        VORN_ASSIGN_OR_RETURN(m.footer, MapOf(body, "footer"));
        break;
      }
      default:
        return Failf("amqp 1.0: unknown section 0x{:x}", code);
    }
  }
  return m;
}

json::Value Amqp10JSON(const Amqp10Value& v) {
  switch (v.kind) {
    case Kind::kNull:
      return json::Value();
    case Kind::kBool:
      return json::Value::Bool(v.b);
    case Kind::kUint:
      return json::Value::Number(std::to_string(v.u));
    case Kind::kInt:
      return json::Value::Int(v.i);
    case Kind::kFloat:
      if (auto t = json::FormatFloat64(v.d)) return json::Value::Number(*t);
      return json::Value();  // NaN and the infinities have no JSON form
    case Kind::kTimestamp:
      return json::Value::String(StampText(v.i));
    case Kind::kUuid:
      return json::Value::String(UuidText(v.bytes));
    case Kind::kBinary:
      return json::Value::String(BinaryText(v.bytes));
    case Kind::kString:
    case Kind::kSymbol:
      return json::Value::String(v.bytes);
    case Kind::kChar: {
      std::string out;
      utf8::Append(out, static_cast<uint32_t>(v.u));
      return json::Value::String(out);
    }
    case Kind::kDecimal:
      return json::Value::String("0x" + Hex(v.bytes));
    case Kind::kList:
    case Kind::kArray: {
      json::Value out = json::Value::MakeArray();
      for (const auto& item : v.items) out.array().push_back(Amqp10JSON(item));
      return out;
    }
    case Kind::kMap: {
      json::Value out = json::Value::MakeObject();
      for (size_t i = 0; i + 1 < v.items.size(); i += 2) {
        out.Set(Amqp10Text(v.items[i]), Amqp10JSON(v.items[i + 1]));
      }
      return out;
    }
    case Kind::kDescribed:
      return v.items.size() == 2 ? Amqp10JSON(v.items[1]) : json::Value();
  }
  return json::Value();
}

std::string Amqp10Text(const Amqp10Value& v) {
  switch (v.kind) {
    case Kind::kUint:
      return std::to_string(v.u);
    case Kind::kInt:
      return std::to_string(v.i);
    case Kind::kUuid:
      return UuidText(v.bytes);
    case Kind::kBinary:
      return BinaryText(v.bytes);
    case Kind::kString:
    case Kind::kSymbol:
      return v.bytes;
    case Kind::kNull:
      return "";
    default: {
      json::Value j = Amqp10JSON(v);
      return j.is_string() ? j.text() : json::Serialize(j);
    }
  }
}

}  // namespace vorn::rabbitmq::stream
