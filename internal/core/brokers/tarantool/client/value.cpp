/*
 * Implements the tagged value that requests and responses are made of, and its text form. The
 * factories set the kind and the one field that belongs to it, and the other functions pick the
 * field to read by that kind. TextForm recurses through lists and maps, sorts map entries by key
 * and leaves floating-point numbers to ShortestText.
 */
#include "internal/core/brokers/tarantool/client/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "internal/platform/base/tagged.hpp"

namespace vorn::tarantool {

Value Value::Bool(bool b) { return MakeTagged(&Value::kind_, Kind::kBool, &Value::b_, b); }
Value Value::Int(int64_t n) { return MakeTagged(&Value::kind_, Kind::kInt, &Value::i_, n); }
Value Value::Uint(uint64_t n) { return MakeTagged(&Value::kind_, Kind::kUint, &Value::u_, n); }
// Kept in the same field as a double. The widening is exact, and the separate kind lets TextForm
// go back to float and print 0.1 rather than 0.10000000149011612.
Value Value::Float(float f) { return MakeTagged(&Value::kind_, Kind::kFloat, &Value::d_, f); }
Value Value::Double(double d) { return MakeTagged(&Value::kind_, Kind::kDouble, &Value::d_, d); }
Value Value::String(std::string s) {
  return MakeTagged(&Value::kind_, Kind::kString, &Value::s_, std::move(s));
}
Value Value::List(Array items) {
  return MakeTagged(&Value::kind_, Kind::kArray, &Value::arr_, std::move(items));
}
Value Value::MakeMap(Map entries) {
  return MakeTagged(&Value::kind_, Kind::kMap, &Value::map_, std::move(entries));
}

// An empty map counts as a text map, since no entry breaks the rule.
bool Value::is_text_map() const {
  return kind_ == Kind::kMap &&
         std::all_of(map_.begin(), map_.end(), [](const auto& e) { return e.first.is_string(); });
}

// Integers beyond 2^53 may be rounded. A value that is no number gives 0, so the caller has to
// check the kind to tell it from a real zero.
double Value::number_value() const {
  switch (kind_) {
    case Kind::kInt:
      return static_cast<double>(i_);
    case Kind::kUint:
      return static_cast<double>(u_);
    case Kind::kFloat:
    case Kind::kDouble:
      return d_;
    default:
      return 0;
  }
}

// Searches in stored order, so the first of several equal keys wins, and keys that are not strings
// are passed over. The result points into this value and is valid only while its map is unchanged.
const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::kMap) return nullptr;
  for (const auto& [k, v] : map_) {
    if (k.is_string() && k.s_ == key) return &v;
  }
  return nullptr;
}

// Kinds are compared before contents: Int(1), Uint(1) and Double(1) all differ. Maps are compared
// entry by entry in stored order, so the same entries in another order are not equal, and a NaN is
// not equal even to itself.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::kNil:
      return true;
    case Value::Kind::kBool:
      return a.b_ == b.b_;
    case Value::Kind::kInt:
      return a.i_ == b.i_;
    case Value::Kind::kUint:
      return a.u_ == b.u_;
    case Value::Kind::kFloat:
    case Value::Kind::kDouble:
      return a.d_ == b.d_;
    case Value::Kind::kString:
      return a.s_ == b.s_;
    case Value::Kind::kArray:
      return a.arr_ == b.arr_;
    case Value::Kind::kMap:
      return a.map_ == b.map_;
  }
  return false;
}

namespace {

// The shortest digits of a number in scientific form ("1.5e+06" -> "15", 6), written the way
// %v writes floating-point numbers.
template <class F>
std::string ShortestText(F f) {
  // NaN and infinities have to leave first: their text has no exponent, which the parsing below
  // relies on.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  char buf[64];
  // Called without a precision, to_chars writes the fewest digits that read back as the same F.
  // That is why the template keeps float and double apart.
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  // Drops the point: 1.2345e+03 leaves the digits 12345, and the exponent 3 is read next.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out = negative ? "-" : "";
  // Exponents from -4 to 5 are written plainly, the others in scientific form: 0.0001 and 150000
  // stay as they are, 1500000 becomes 1.5e+06.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += ebuf;
  } else if (exp < 0) {
    out += "0.";
    // For 1.5e-03 two zeros go between the point and the digits: 0.0015.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else {
    // The number of digits before the point. With exponent 3 it is 4: the digits 15 are padded to
    // 1500, while 12345 is split into 1234.5.
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len);
      out += '.';
      out += digits.substr(int_len);
    }
  }
  return out;
}

// A map entry as written: its key's text, made once before the entries are sorted (a key may be
// a map itself, whose text sorts its own keys: made again at every comparison, a deep one would
// take a time that multiplies with every level).
struct KeyedEntry {
  // Points into the map being printed, which has to outlive the entry; sorting moves only this
  // pointer and the text.
  const std::pair<Value, Value>* entry;
  std::string key_text;
};

// Numbers by their value, any other pair of keys by their text.
bool KeyLess(const KeyedEntry& x, const KeyedEntry& y) {
  const Value& a = x.entry->first;
  const Value& b = y.entry->first;
  if (a.is_number() && b.is_number()) {
    // Two signed integers are compared exactly. As doubles, 2^53 and 2^53 + 1 would look equal.
    if (a.kind() == Value::Kind::kInt && b.kind() == Value::Kind::kInt) {
      return a.int_value() < b.int_value();
    }
    return a.number_value() < b.number_value();
  }
  return x.key_text < y.key_text;
}

}  // namespace

std::string FloatText(double d) { return ShortestText(d); }

// Strings are written without quotes or escapes, so String("1") and Int(1) have the same text. A
// map with a=1 and b=2 gives map[a:1 b:2].
std::string TextForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNil:
      return "<nil>";
    case Value::Kind::kBool:
      return v.bool_value() ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.int_value());
    case Value::Kind::kUint:
      return std::to_string(v.uint_value());
    case Value::Kind::kFloat:
      return ShortestText(static_cast<float>(v.number_value()));
    case Value::Kind::kDouble:
      return ShortestText(v.number_value());
    case Value::Kind::kString:
      return v.text();
    case Value::Kind::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < v.array().size(); ++i) {
        if (i > 0) out += ' ';
        out += TextForm(v.array()[i]);
      }
      return out + "]";
    }
    case Value::Kind::kMap: {
      std::vector<KeyedEntry> entries;
      entries.reserve(v.map().size());
      for (const auto& e : v.map()) entries.push_back({&e, TextForm(e.first)});
      // Stable, so entries whose keys compare equal, such as repeated keys, stay in stored order.
      std::stable_sort(entries.begin(), entries.end(), KeyLess);
      std::string out = "map[";
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ' ';
        out += entries[i].key_text;
        out += ':';
        out += TextForm(entries[i].entry->second);
      }
      return out + "]";
    }
  }
  return {};
}

}  // namespace vorn::tarantool
