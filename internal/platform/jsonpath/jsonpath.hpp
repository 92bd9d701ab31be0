// JSONPath over decoded JSON documents.
//
// Paths start at the root "$" and select by member names ("$.a.b", "$['a b']", "$["a"]"),
// array indexes ("$[0]", "$[-1]" from the end), unions ("$[0,2]", "$['a','b']"), slices
// ("$[1:3]", "$[::2]", "$[::-1]"), the wildcard ("$.*", "$[*]"), recursive descent ("$..name",
// "$..*", "$..[0]"), filters over the elements of an array or the member values of an object
// ("$[?(@.price < 10 && @.tag == 'x')]") and script expressions whose value is the index or name
// to select ("$[(@.length-1)]"). Expressions have numbers, strings in single or double quotes,
// true, false, null, paths from "@" (the current node) or "$", the operators
// || && ! == != < <= > >= + - * / % and parentheses; "@.length" of an array or a text is its
// length. Truthiness is that of JavaScript: false, null, 0, "" and a missing value are false.
//
// A path that can select several nodes (wildcard, union, slice, filter, recursive descent)
// yields an array of the nodes found, in document order (object members in ascending order of
// their names); a plain path yields the one value and fails on a missing member, an index out of
// range or a value of the wrong kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::jsonpath {

struct Member;

// A decoded JSON value: numbers as 64-bit floating point, object members unique (the last of a
// repeated name wins) and sorted by name.
class Node {
 public:
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  Node() = default;
  static Node Bool(bool b);
  static Node Number(double d);
  static Node String(std::string s);
  static Node Array(std::vector<Node> items);
  // Sorts the members and keeps the last of each name.
  static Node Object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  const std::string& text() const { return text_; }
  const std::vector<Node>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  // The member named `key`, or null (also when not an object).
  const Node* Find(std::string_view key) const;

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<Node> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Node value;
};

bool operator==(const Node& a, const Node& b);

// Converts a read JSON value; a number outside the range of a 64-bit float fails with
// "json: cannot unmarshal number 1e400 into Go value of type float64".
Result<Node> FromJson(const json::Value& v);
// Reads a JSON text and converts it; a text a server sent is read with json::AnswerOptions().
Result<Node> ParseDocument(std::string_view text, const json::ParseOptions& options = {});

// What a path selected: one node, or (for paths that can select several) a list of them. The
// pointers refer into the document.
struct Selection {
  bool multiple = false;
  std::vector<const Node*> nodes;
};

// Evaluates `path` over `root`. Errors: "jsonpath: " and the reason ("unknown key x", "index out
// of bounds", "expected ']' at 5", ...).
Result<Selection> Select(std::string_view path, const Node& root);

// The selection as one node: the node itself, or an array of copies for a multiple selection
// (refused when the copies would hold more than kMaxSelected nodes).
Result<Node> Evaluate(std::string_view path, const Node& root);

// Limits that keep a hostile path or document from exhausting the process.
inline constexpr size_t kMaxSelected = 1 << 20;  // nodes in flight between two steps
inline constexpr int kMaxExpressionDepth = 400;  // nesting of parentheses and operators
inline constexpr int kMaxOperators = 1000;       // operators in all expressions of a path
inline constexpr int64_t kMaxWork = 2'000'000;   // nodes visited and expressions evaluated

}  // namespace vorn::jsonpath
