// A JSON value as the backend reads and writes it: numbers keep the text they were written with,
// object members keep their order (repeated keys included).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// "null", "bool", "number", "string", "array", "object".
std::string_view KindName(Kind k);

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;  // null

  static Value Bool(bool b);
  // `text` must be a JSON number ("12", "-0", "1.50", "1e3"); it is written back as given.
  static Value Number(std::string text);
  static Value Int(std::int64_t n);
  static Value String(std::string s);
  static Value MakeArray();
  static Value MakeArray(Array items);
  static Value MakeObject();
  static Value MakeObject(Object members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  bool bool_value() const { return bool_; }
  // The number's text (kNumber) or the string's content (kString).
  const std::string& text() const { return text_; }
  const Array& array() const { return array_; }
  Array& array() { return array_; }
  const Object& object() const { return object_; }
  Object& object() { return object_; }

  // The value of the last member named exactly `key`, or nullptr (also when not an object).
  const Value* Find(std::string_view key) const;
  // Makes `key` name exactly one member holding `v`: the first member of that name is replaced and
  // later ones removed; without one, the member is appended.
  void Set(std::string_view key, Value v);

  // The value's position among the values of the text it was read from, counted in document order
  // from 0 (the whole text); 0 for values built in code. Used to find byte offsets for errors.
  std::uint32_t ordinal() const { return ordinal_; }
  void set_ordinal(std::uint32_t o) { ordinal_ = o; }

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  std::uint32_t ordinal_ = 0;
  std::string text_;
  Array array_;
  Object object_;
};

struct Member {
  std::string key;
  Value value;
};

bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }
inline bool operator==(const Member& a, const Member& b) {
  return a.key == b.key && a.value == b.value;
}

}  // namespace vorn::json
