// The values a Tarantool server returns (decoded from MessagePack) and the values parsed from the
// JSON texts its Lua templates return: nil, booleans, integers (signed or unsigned, exact at any
// width), floating-point numbers, texts, lists and maps with keys of any kind, in received order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::tarantool {

class Value {
 public:
  enum class Kind : uint8_t { kNil, kBool, kInt, kUint, kFloat, kDouble, kString, kArray, kMap };
  using Array = std::vector<Value>;
  using Map = std::vector<std::pair<Value, Value>>;

  Value() = default;
  static Value Bool(bool b);
  static Value Int(int64_t n);
  static Value Uint(uint64_t n);
  static Value Float(float f);
  static Value Double(double d);
  static Value String(std::string s);
  static Value List(Array items = {});
  static Value MakeMap(Map entries = {});

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::kNil; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_map() const { return kind_ == Kind::kMap; }
  bool is_integer() const { return kind_ == Kind::kInt || kind_ == Kind::kUint; }
  bool is_float() const { return kind_ == Kind::kFloat || kind_ == Kind::kDouble; }
  bool is_number() const { return is_integer() || is_float(); }
  // A map whose keys are all texts (an empty map included).
  bool is_text_map() const;

  bool bool_value() const { return b_; }
  int64_t int_value() const { return i_; }
  uint64_t uint_value() const { return u_; }
  // The floating-point value (kFloat widened), or any number as a double.
  double number_value() const;
  const std::string& text() const { return s_; }
  const Array& array() const { return arr_; }
  Array& array() { return arr_; }
  const Map& map() const { return map_; }
  Map& map() { return map_; }

  // The value of the first entry whose key is the text `key`, or nullptr (also when not a map).
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::kNil;
  bool b_ = false;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::string s_;
  Array arr_;
  Map map_;
};

// The default text form: "<nil>", "true"/"false", decimal integers, floating-point numbers in
// their shortest form ("60", "0.5", "1e+06", "1e-05"), texts as they are, lists as "[a b]" and maps
// as "map[k:v ...]" in ascending key order.
std::string TextForm(const Value& v);
std::string FloatText(double d);

}  // namespace vorn::tarantool
