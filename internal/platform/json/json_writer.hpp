// Writing compact JSON text: the backend's string escaping (json_text.hpp) and number forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::json {

// Appends JSON to a text; commas and colons are placed by the writer.
class Writer {
 public:
  Writer() = default;
  explicit Writer(std::string initial) : out_(std::move(initial)) {}

  void Null();
  void Bool(bool b);
  void Int(std::int64_t n);
  void String(std::string_view s);
  // Shortest text that reads back as the same float ("3", "0.1", "1e-7", "1e+21"); NaN and
  // infinities fail with "json: unsupported value: NaN" and the like.
  Status Float32(float f);
  Status Float64(double d);
  // A JSON text written as it is; it must be compact JSON already.
  void Raw(std::string_view json);

  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();

  std::string out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

enum class KeyOrder {
  kAsRead,     // members in their order, repeated keys kept
  kSortedDeep  // every object's members in ascending byte order of their keys, each key once
               // (the last member of a repeated key wins)
};

// Writes `v` compactly; numbers keep their text.
void WriteValue(Writer& w, const Value& v, KeyOrder order = KeyOrder::kAsRead);
std::string Serialize(const Value& v, KeyOrder order = KeyOrder::kAsRead);

// The number forms of the writer, for callers that build text themselves.
Result<std::string> FormatFloat32(float f);
Result<std::string> FormatFloat64(double d);

}  // namespace vorn::json
