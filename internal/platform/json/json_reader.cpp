#include "internal/platform/json/json_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <utility>
#include <vector>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::json {
namespace {

namespace bj = boost::json;

// The parser's own bound, past the reader's: it keeps its stack of levels on the heap.
constexpr std::size_t kMaxDepth = 10000;

// Every byte that does not start a valid UTF-8 sequence becomes U+FFFD, as decoded strings carry
// it.
std::string Sanitize(std::string s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = utf8::Decode(std::string_view(s).substr(i), &cp);
    if (n == 0) break;
    i += n;
  }
  if (i == s.size()) return s;
  std::string out(s, 0, i);
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(std::string_view(s).substr(i), &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Where the reader stood when the text stopped making sense.
enum class Last { kNothing, kBegin, kKey, kValue };

struct TreeHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Value root;
  std::vector<Value*> open;
  std::string key, str, num;
  std::uint32_t next_ordinal = 0;
  Last last = Last::kNothing;
  ParseOptions bounds;
  std::size_t values = 0;
  std::size_t value_bytes = 0;
  std::string over;  // the bound the text passed, worded for the error

  // Whether one more value of `extra` bytes of text (and the texts being read) stays within the
  // bounds; when not, the reading stops with `over` set.
  bool Room(bj::error_code& ec, std::size_t extra) {
    std::size_t record = !open.empty() && open.back()->is_object() ? sizeof(Member) : sizeof(Value);
    if (bounds.max_values > 0 && values + 1 > bounds.max_values) {
      over = fmt::format("answer holds more than {} values", bounds.max_values);
    } else if (bounds.max_value_bytes > 0 &&
               value_bytes + record + extra + key.size() > bounds.max_value_bytes) {
      over = fmt::format("answer takes more than {} bytes of values", bounds.max_value_bytes);
    } else {
      ++values;
      value_bytes += record + extra + key.size();
      return true;
    }
    ec = bj::error::test_failure;
    return false;
  }
  // Whether a text being read in parts stays within the bytes bound.
  bool PartRoom(bj::error_code& ec, std::size_t held) {
    if (bounds.max_value_bytes == 0 || value_bytes + held <= bounds.max_value_bytes) return true;
    over = fmt::format("answer takes more than {} bytes of values", bounds.max_value_bytes);
    ec = bj::error::test_failure;
    return false;
  }
  bool Open(bj::error_code& ec) {
    if (bounds.max_depth > 0 && open.size() + 1 > bounds.max_depth) {
      over = fmt::format("answer nested deeper than {} levels", bounds.max_depth);
    } else if (bounds.max_depth == 0 && open.size() + 1 > kMaxDocumentDepth) {
      over = fmt::format("JSON nested deeper than {} levels", kMaxDocumentDepth);
    } else {
      return Room(ec, 0);
    }
    ec = bj::error::test_failure;
    return false;
  }

  Value* Put(Value v) {
    v.set_ordinal(next_ordinal++);
    last = Last::kValue;
    if (open.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* parent = open.back();
    if (parent->is_object()) {
      parent->object().push_back(Member{std::move(key), std::move(v)});
      key.clear();
      return &parent->object().back().value;
    }
    parent->array().push_back(std::move(v));
    return &parent->array().back();
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code& ec) {
    if (!Open(ec)) return false;
    open.push_back(Put(Value::MakeObject()));
    last = Last::kBegin;
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    open.pop_back();
    last = Last::kValue;
    return true;
  }
  bool on_array_begin(bj::error_code& ec) {
    if (!Open(ec)) return false;
    open.push_back(Put(Value::MakeArray()));
    last = Last::kBegin;
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    open.pop_back();
    last = Last::kValue;
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!PartRoom(ec, key.size() + s.size())) return false;
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!PartRoom(ec, key.size() + s.size())) return false;
    key.append(s.data(), s.size());
    key = Sanitize(std::move(key));
    last = Last::kKey;
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!PartRoom(ec, key.size() + str.size() + s.size())) return false;
    str.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!Room(ec, str.size() + s.size())) return false;
    str.append(s.data(), s.size());
    Put(Value::String(Sanitize(std::move(str))));
    str.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code& ec) {
    if (!PartRoom(ec, key.size() + num.size() + s.size())) return false;
    num.append(s.data(), s.size());
    return true;
  }
  bool Number(bj::string_view s, bj::error_code& ec) {
    if (!Room(ec, num.size() + s.size())) return false;
    num.append(s.data(), s.size());
    Put(Value::Number(std::move(num)));
    num.clear();
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return Number(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return Number(s, ec); }
  bool on_double(double, bj::string_view s, bj::error_code& ec) { return Number(s, ec); }
  bool on_bool(bool b, bj::error_code& ec) {
    if (!Room(ec, 0)) return false;
    Put(Value::Bool(b));
    return true;
  }
  bool on_null(bj::error_code& ec) {
    if (!Room(ec, 0)) return false;
    Put(Value());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

// Stops at the value with a given ordinal.
struct StopHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  std::uint32_t target = 0;
  std::uint32_t seen = 0;
  int extra = 0;  // bytes of the value past the reader's stop position

  bool Hit(bj::error_code& ec, int bytes_after) {
    if (seen++ != target) return true;
    extra = bytes_after;
    ec = bj::error::test_failure;
    return false;
  }
  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code& ec) { return Hit(ec, 1); }
  bool on_object_end(std::size_t, bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code& ec) { return Hit(ec, 1); }
  bool on_array_end(std::size_t, bj::error_code&) { return true; }
  bool on_key_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, bj::error_code& ec) { return Hit(ec, 1); }
  bool on_number_part(bj::string_view, bj::error_code&) { return true; }
  bool on_int64(std::int64_t, bj::string_view, bj::error_code& ec) { return Hit(ec, 0); }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code& ec) { return Hit(ec, 0); }
  bool on_double(double, bj::string_view, bj::error_code& ec) { return Hit(ec, 0); }
  bool on_bool(bool b, bj::error_code& ec) { return Hit(ec, b ? 4 : 5); }
  bool on_null(bj::error_code& ec) { return Hit(ec, 4); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

bj::parse_options Options() {
  bj::parse_options o;
  o.max_depth = kMaxDepth;
  o.allow_invalid_utf8 = true;
  return o;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// 'x' as the reader's messages quote a character.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string q = Quote(c < 0x80 ? std::string(1, static_cast<char>(c)) : [c] {
    std::string s;
    utf8::Append(s, c);
    return s;
  }());
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The last byte before `pos` that is not white space, or 0.
char Before(std::string_view text, size_t pos) {
  while (pos > 0) {
    char c = text[--pos];
    if (!IsSpace(c)) return c;
  }
  return 0;
}

// Words the failure at `pos` the way clients of the API know it.
std::string SyntaxText(std::string_view text, size_t pos, const bj::error_code& ec,
                       const TreeHandler& h, std::int64_t* offset) {
  *offset = static_cast<std::int64_t>(pos) + 1;
  auto ch = static_cast<unsigned char>(text[pos]);
  std::string c = QuoteChar(ch);
  if (ec == bj::error::expected_hex_digit) {
    return "invalid character " + c + " in \\u hexadecimal character escape";
  }
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate) {
    return "invalid character " + c + " in string escape code";
  }
  if (ec == bj::error::too_deep) return "exceeded max depth";
  size_t slashes = 0;
  while (slashes < pos && text[pos - 1 - slashes] == '\\') ++slashes;
  if (slashes % 2 == 1) return "invalid character " + c + " in string escape code";
  if (ch < 0x20 && !IsSpace(static_cast<char>(ch))) {
    return "invalid character " + c + " in string literal";
  }
  if (ch == '\n' || ch == '\r' || ch == '\t') {
    return "invalid character " + c + " in string literal";
  }
  for (std::string_view lit : {"true", "false", "null"}) {
    if (ch != static_cast<unsigned char>(lit[0])) continue;
    size_t i = 1;
    while (i < lit.size() && pos + i < text.size() && text[pos + i] == lit[i]) ++i;
    if (i < lit.size() && pos + i < text.size()) {
      *offset = static_cast<std::int64_t>(pos + i) + 1;
      return "invalid character " + QuoteChar(static_cast<unsigned char>(text[pos + i])) +
             " in literal " + std::string(lit) + " (expecting '" + lit[i] + "')";
    }
  }
  char prev = pos > 0 ? text[pos - 1] : 0;
  if (prev == '.') return "invalid character " + c + " after decimal point in numeric literal";
  if (prev == 'e' || prev == 'E' ||
      ((prev == '+' || prev == '-') && pos > 1 && (text[pos - 2] == 'e' || text[pos - 2] == 'E'))) {
    return "invalid character " + c + " in exponent of numeric literal";
  }
  if (prev == '-') return "invalid character " + c + " in numeric literal";
  bool in_object = !h.open.empty() && h.open.back()->is_object();
  char before = Before(text, pos);
  switch (h.last) {
    case Last::kNothing:
      return "invalid character " + c + " looking for beginning of value";
    case Last::kBegin:
      if (in_object)
        return "invalid character " + c + " looking for beginning of object key string";
      return "invalid character " + c + " looking for beginning of value";
    case Last::kKey:
      if (before == ':') return "invalid character " + c + " looking for beginning of value";
      return "invalid character " + c + " after object key";
    case Last::kValue:
      if (h.open.empty()) return "invalid character " + c + " after top-level value";
      if (in_object) {
        if (before == ',') {
          return "invalid character " + c + " looking for beginning of object key string";
        }
        return "invalid character " + c + " after object key:value pair";
      }
      if (before == ',') return "invalid character " + c + " looking for beginning of value";
      return "invalid character " + c + " after array element";
  }
  return "invalid character " + c;
}

}  // namespace

ParseOptions AnswerOptions() {
  ParseOptions o;
  o.max_depth = limits::kMaxAnswerDepth;
  o.max_values = limits::kMaxAnswerElements;
  o.max_value_bytes = limits::kMaxAnswerBytes;
  return o;
}

Result<Value> ParseAnswer(std::string_view text, ReadIssue* issue) {
  ParseOptions o = AnswerOptions();
  o.held_bytes = text.size();
  return Parse(text, issue, o);
}

Result<Value> Parse(std::string_view text, ReadIssue* issue, const ParseOptions& options,
                    std::size_t* consumed) {
  bj::basic_parser<TreeHandler> p(Options());
  p.handler().bounds = options;
  p.handler().value_bytes = options.held_bytes;
  bj::error_code ec;
  std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  ReadIssue local;
  ReadIssue& is = issue ? *issue : local;
  if (!p.handler().over.empty()) {
    is.kind = ReadIssue::Kind::kOther;
    is.message = std::move(p.handler().over);
    is.offset = static_cast<std::int64_t>(n);
    return Fail(is.message);
  }
  if (ec == bj::error::incomplete || (!ec && !p.done())) {
    is.kind = ReadIssue::Kind::kEndOfInput;
    is.message = "unexpected end of JSON input";
    is.offset = static_cast<std::int64_t>(text.size());
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    is.empty_input = i == text.size();
    return Fail(is.message);
  }
  if (ec) {
    is.kind = ReadIssue::Kind::kSyntax;
    size_t pos = n < text.size() ? n : text.size() - 1;
    is.message = SyntaxText(text, pos, ec, p.handler(), &is.offset);
    return Fail(is.message);
  }
  if (!options.allow_trailing) {
    size_t i = n;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size()) {
      is.kind = ReadIssue::Kind::kSyntax;
      is.message = "invalid character " + QuoteChar(static_cast<unsigned char>(text[i])) +
                   " after top-level value";
      is.offset = static_cast<std::int64_t>(i) + 1;
      return Fail(is.message);
    }
  }
  if (consumed) *consumed = n;
  return std::move(p.handler().root);
}

std::string StreamReaderText(const ReadIssue& issue) {
  if (issue.kind == ReadIssue::Kind::kEndOfInput) {
    return issue.empty_input ? "EOF" : "unexpected EOF";
  }
  return issue.message;
}

std::int64_t OffsetAfterValue(std::string_view text, std::uint32_t ordinal) {
  bj::basic_parser<StopHandler> p(Options());
  p.handler().target = ordinal;
  bj::error_code ec;
  std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  if (ec != bj::error::test_failure) return -1;
  return static_cast<std::int64_t>(n) + p.handler().extra;
}

}  // namespace vorn::json
