// The API's text enumerations: a text carried as it is (a value outside the list included),
// tested against the enumeration's values only on request.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/platform/json/json_codec.hpp"

namespace vorn::json {

// Base of a generated enumeration E, which supplies kValues (sorted in byte order) and kGoType.
template <class E>
class TextEnum {
 public:
  TextEnum() = default;
  // Texts convert implicitly, as the values' constants do: `type = "BASIC"`.
  TextEnum(std::string_view text) : value_(text) {}        // NOLINT(google-explicit-constructor)
  TextEnum(const char* text) : value_(text) {}             // NOLINT(google-explicit-constructor)
  TextEnum(std::string text) : value_(std::move(text)) {}  // NOLINT(google-explicit-constructor)

  const std::string& str() const { return value_; }
  bool empty() const { return value_.empty(); }

  // True exactly when the text is one of the enumeration's values, byte for byte.
  bool Valid() const { return IsValid(value_); }
  static bool IsValid(std::string_view text) {
    return std::binary_search(E::kValues.begin(), E::kValues.end(), text);
  }

  // Compares with the same enumeration, its constants and texts.
  friend bool operator==(const TextEnum& a, const TextEnum& b) { return a.value_ == b.value_; }
  friend bool operator<(const TextEnum& a, const TextEnum& b) { return a.value_ < b.value_; }
  friend std::ostream& operator<<(std::ostream& os, const TextEnum& e) { return os << e.value_; }

 private:
  std::string value_;
};

template <class E>
concept TextEnumeration = std::is_base_of_v<TextEnum<E>, E>;

template <TextEnumeration E>
Status FromJson(const Value& v, E& out, DecodeContext& ctx) {
  if (v.is_string()) {
    out = E(v.text());
  } else if (!v.is_null()) {
    ctx.Mismatch(v);
  }
  return {};
}

template <TextEnumeration E>
Status ToJson(Writer& w, const E& v) {
  w.String(v.str());
  return {};
}

}  // namespace vorn::json
