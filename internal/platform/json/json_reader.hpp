// Reading JSON text into values, with errors worded as the API's clients know them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::json {

// What went wrong while reading or decoding, for callers that answer with the details
// ("Syntax error: offset=%v, error=%v", "Unmarshal type error: expected=%v, got=%v, field=%v,
// offset=%v", "unexpected EOF").
struct ReadIssue {
  enum class Kind { kNone, kSyntax, kEndOfInput, kType, kOther };
  Kind kind = Kind::kNone;
  // The error's text, e.g. "invalid character 'x' looking for beginning of value",
  // "unexpected end of JSON input", "json: cannot unmarshal string into Go value of type int64".
  std::string message;
  // kSyntax: bytes read up to and including the offending byte; kEndOfInput: the text's length;
  // kType: the byte offset just after the mismatched value (just after "[" or "{" for containers).
  std::int64_t offset = 0;
  // kEndOfInput: the text held nothing but white space.
  bool empty_input = false;
  // kType: the expected type ("int64", "string", "[]models.HttpHeader", "models.BrokerType"), the
  // kind of value found ("string", "number", "number 1.5", "bool", "array", "object") and the
  // dotted path of record members that leads to the value ("settings.requestTimeout").
  std::string expected;
  std::string got;
  std::string field;
};

// The deepest nesting of arrays and objects a document may have, whatever reads it: every value
// decoded from it, copied, written or destroyed takes a call per level on the thread's stack, and
// this many levels stay well within a thread's stack in every build ("JSON nested deeper than 512
// levels" past it).
inline constexpr std::size_t kMaxDocumentDepth = 512;

struct ParseOptions {
  // Stop after the first value and ignore what follows it (a stream reader's view). Otherwise
  // anything but white space after the value is a syntax error.
  bool allow_trailing = false;
  // Bounds on what the reader builds (0: kMaxDocumentDepth levels, no other bound): arrays and
  // objects opened inside each other, values (members and items, the whole text included), and
  // the memory the values take (their records, keys and texts). Each is checked before the value
  // that would pass it is built; passing one fails the reading with a kOther issue.
  std::size_t max_depth = 0;
  std::size_t max_values = 0;
  std::size_t max_value_bytes = 0;
  // Bytes the caller already holds for this answer (its text), counted against max_value_bytes
  // before the first value: the text and the values built from it share one bound.
  std::size_t held_bytes = 0;
};

// The bounds of an answer a client reads from a server: limits::kMaxAnswerDepth,
// limits::kMaxAnswerElements values and limits::kMaxAnswerBytes of values.
ParseOptions AnswerOptions();

// Reads one JSON text. Errors carry the reader's text ("unexpected end of JSON input",
// "invalid character 'x' after object key:value pair", ...); `issue`, when given, gets the kind
// and the offset. `consumed`, when given, gets the number of bytes the value and the white space
// after it took.
Result<Value> Parse(std::string_view text, ReadIssue* issue = nullptr,
                    const ParseOptions& options = {}, std::size_t* consumed = nullptr);

// Reads one answer of a server under AnswerOptions(), its text held against the same bytes bound
// as the values built from it: "answer nested deeper than 512 levels",
// "answer holds more than N values", "answer takes more than N bytes of values" when it passes a
// bound, the reader's texts otherwise.
Result<Value> ParseAnswer(std::string_view text, ReadIssue* issue = nullptr);

// The issue as a reader of a request body stream words it: "EOF" for a body of nothing but white
// space, "unexpected EOF" for one that ends early, the message otherwise.
std::string StreamReaderText(const ReadIssue& issue);

// The byte offset just after the value with the given ordinal in `text` (just after the opening
// "[" or "{" for arrays and objects), or -1 when `text` has no such value.
std::int64_t OffsetAfterValue(std::string_view text, std::uint32_t ordinal);

}  // namespace vorn::json
