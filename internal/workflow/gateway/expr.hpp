// The expression language of gateway conditions: literals (numbers, quoted texts, true, false,
// null, JSON-style arrays and objects), variables with "." and "[...]" selection, arithmetic
// (+ - * / % **, "+" also joins texts), comparison, logic (&& || !), bits (& | ^ << >> ~), regular
// expressions in RE2 syntax (=~ matches somewhere in the text, !~ does not), membership ("in" a
// list, or a key of an object), the conditional "?:", the fallback "??" and the functions `len`
// and `date`.
//
// Precedence, loosest first: ?: (right to left), ??, ||, &&, |, ^, &, == != =~ !~,
// < <= > >= in, << >>, + -, * / %, the unary - ! ~, ** (right to left, so -2 ** 2 is -4), then
// selection and calls.
//
// Numbers are 64-bit integers while they stay whole and in range, else floating point: 7 / 2 is
// 3.5, 6 / 3 is 2, an integer overflow goes on in floating point. A text that reads as a number
// compares with a number as that number ("200" == 200). "&&", "||", "!" and "?:" take their
// operands' truth (false for absent, false, 0, "", "0" and "false"). "??" gives its right side
// when the left is absent, names a variable that does not exist or selects a member that does
// not exist. `date` reads a date ("2026-03-01", "2026-03-01 09:15:00", RFC 3339) into a point in
// time, which compares with other points in time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::json {
class Value;
}

namespace vorn::workflow::gateway {

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kInt, kFloat, kString, kList, kMap, kTime };
  using List = std::vector<Value>;
  using Map = std::vector<std::pair<std::string, Value>>;  // keys unique, in order

  Value() = default;
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Float(double d);
  static Value String(std::string s);
  static Value MakeList(List items);
  static Value MakeMap(Map members);
  static Value TimeNs(int64_t unix_nanos);
  // Numbers written as whole numbers within range become integers, others floating point;
  // repeated object keys keep the last value.
  static Value FromJson(const json::Value& v);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_number() const { return kind_ == Kind::kInt || kind_ == Kind::kFloat; }
  bool boolean() const { return b_; }
  int64_t integer() const { return i_; }  // also the time's nanoseconds since 1970
  double number() const { return kind_ == Kind::kInt ? static_cast<double>(i_) : d_; }
  const std::string& text() const { return s_; }
  const List& list() const { return list_; }
  const Map& map() const { return map_; }
  const Value* Member(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::kNull;
  bool b_ = false;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  List list_;
  Map map_;
};

using Variables = std::map<std::string, Value, std::less<>>;

// The value as "%v" prints it: <nil>, true, 3, 2.5, the text itself, [a b], map[k:v] (keys in
// order), times as RFC 3339.
std::string Print(const Value& v);

// The truth of a value: absent false; a text false when, trimmed and lower-cased, it is "", "0"
// or "false"; a number false when 0; a boolean itself; anything else true.
bool Truth(const Value& v);

// Evaluates one expression. Errors: syntax errors naming the position, "unknown parameter NAME",
// operands of the wrong kind, division by zero, an invalid regular expression, a function called
// wrongly ("len: expected 1 argument, got 2").
Result<Value> Evaluate(std::string_view expression, const Variables& vars);

}  // namespace vorn::workflow::gateway
