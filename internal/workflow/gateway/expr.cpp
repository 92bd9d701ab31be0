#include "internal/workflow/gateway/expr.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "internal/platform/base/tagged.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::workflow::gateway {

// ---- values ----

Value Value::Bool(bool b) { return MakeTagged(&Value::kind_, Kind::kBool, &Value::b_, b); }
Value Value::Int(int64_t i) { return MakeTagged(&Value::kind_, Kind::kInt, &Value::i_, i); }
Value Value::Float(double d) { return MakeTagged(&Value::kind_, Kind::kFloat, &Value::d_, d); }
Value Value::String(std::string s) {
  return MakeTagged(&Value::kind_, Kind::kString, &Value::s_, std::move(s));
}
Value Value::MakeList(List items) {
  return MakeTagged(&Value::kind_, Kind::kList, &Value::list_, std::move(items));
}
Value Value::MakeMap(Map members) {
  Value v;
  v.kind_ = Kind::kMap;
  for (auto& member : members) {
    const std::string& key = member.first;
    auto it =
        std::find_if(v.map_.begin(), v.map_.end(), [&](const auto& e) { return e.first == key; });
    if (it != v.map_.end()) {
      it->second = std::move(member.second);
    } else {
      v.map_.push_back(std::move(member));
    }
  }
  return v;
}
Value Value::TimeNs(int64_t unix_nanos) {
  return MakeTagged(&Value::kind_, Kind::kTime, &Value::i_, unix_nanos);
}

namespace {

// A whole text that reads as a number: an integer when whole and in range, else floating point.
std::optional<Value> ParseNumber(std::string_view t) {
  if (t.empty()) return std::nullopt;
  const char* b = t.data();
  const char* e = b + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    auto [p, ec] = std::from_chars(b, e, i);
    if (ec == std::errc() && p == e) return Value::Int(i);
  }
  double d = 0;
  auto [p, ec] = std::from_chars(b, e, d);
  if (ec == std::errc() && p == e && std::isfinite(d)) return Value::Float(d);
  return std::nullopt;
}

}  // namespace

Value Value::FromJson(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNull:
      return {};
    case json::Kind::kBool:
      return Bool(v.bool_value());
    case json::Kind::kNumber:
      return ParseNumber(v.text()).value_or(Float(0));
    case json::Kind::kString:
      return String(v.text());
    case json::Kind::kArray: {
      List items;
      for (const auto& e : v.array()) items.push_back(FromJson(e));
      return MakeList(std::move(items));
    }
    case json::Kind::kObject: {
      Map members;
      for (const auto& m : v.object()) members.emplace_back(m.key, FromJson(m.value));
      return MakeMap(std::move(members));
    }
  }
  return {};
}

const Value* Value::Member(std::string_view key) const {
  for (const auto& [k, v] : map_) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kNull:
      return "nil";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kTime:
      return "time";
  }
  return "?";
}

// A number, or a text that reads as one.
std::optional<Value> Numeric(const Value& v) {
  if (v.is_number()) return v;
  if (v.kind() == Value::Kind::kString) return ParseNumber(v.text());
  return std::nullopt;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.kind_ == Value::Kind::kInt && b.kind_ == Value::Kind::kInt) return a.i_ == b.i_;
    return a.number() == b.number();
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kBool:
      return a.b_ == b.b_;
    case Value::Kind::kString:
      return a.s_ == b.s_;
    case Value::Kind::kList:
      return a.list_ == b.list_;
    case Value::Kind::kMap: {
      if (a.map_.size() != b.map_.size()) return false;
      for (const auto& [k, v] : a.map_) {
        const Value* o = b.Member(k);
        if (o == nullptr || !(*o == v)) return false;
      }
      return true;
    }
    case Value::Kind::kTime:
      return a.i_ == b.i_;
    default:
      return false;
  }
}

std::string Print(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kBool:
      return v.boolean() ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.integer());
    case Value::Kind::kFloat:
      return fmt::format("{}", v.number());
    case Value::Kind::kString:
      return v.text();
    case Value::Kind::kList: {
      std::string out = "[";
      for (size_t i = 0; i < v.list().size(); ++i) {
        if (i > 0) out += ' ';
        out += Print(v.list()[i]);
      }
      return out + "]";
    }
    case Value::Kind::kMap: {
      std::string out = "map[";
      for (size_t i = 0; i < v.map().size(); ++i) {
        if (i > 0) out += ' ';
        out += v.map()[i].first + ":" + Print(v.map()[i].second);
      }
      return out + "]";
    }
    case Value::Kind::kTime:
      return FormatRFC3339(Time::FromUnixNanos(v.integer()), true);
  }
  return {};
}

bool Truth(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return false;
    case Value::Kind::kBool:
      return v.boolean();
    case Value::Kind::kInt:
      return v.integer() != 0;
    case Value::Kind::kFloat:
      return v.number() != 0;
    case Value::Kind::kString: {
      std::string t = v.text();
      auto notspace = [](unsigned char c) { return !std::isspace(c); };
      t.erase(t.begin(), std::find_if(t.begin(), t.end(), notspace));
      t.erase(std::find_if(t.rbegin(), t.rend(), notspace).base(), t.end());
      std::transform(t.begin(), t.end(), t.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      return !(t.empty() || t == "0" || t == "false");
    }
    default:
      return true;
  }
}

namespace {

inline const Error kErrUnknownParameter = Error::Sentinel("unknown parameter");

// ---- tokens ----

enum class Tok : uint8_t { kEnd, kNumber, kString, kIdent, kOp };

struct Token {
  Tok tok = Tok::kEnd;
  std::string text;  // the operator, the identifier, the text's content
  Value number;
  size_t pos = 0;
};

bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool IdentChar(unsigned char c) { return IdentStart(c) || std::isdigit(c); }

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Result<std::vector<Token>> Lex(std::string_view s) {
  static constexpr std::string_view kOps[] = {"??", "**", "==", "!=", "<=", ">=", "&&", "||", "<<",
                                              ">>", "=~", "!~", "(",  ")",  "[",  "]",  "{",  "}",
                                              ",",  ":",  "?",  ".",  "+",  "-",  "*",  "/",  "%",
                                              "<",  ">",  "!",  "&",  "|",  "^",  "~"};
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size()) break;
    const size_t start = i;
    const unsigned char c = s[i];
    if (std::isdigit(c)) {
      size_t j = i;
      if (s[j] == '0' && j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        size_t h = j;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        uint64_t u = 0;
        auto [p, ec] = std::from_chars(s.data() + h, s.data() + j, u, 16);
        if (h == j || ec != std::errc() || u > static_cast<uint64_t>(INT64_MAX)) {
          return Failf("invalid number at position {}", start);
        }
        out.push_back({Tok::kNumber, std::string(s.substr(i, j - i)),
                       Value::Int(static_cast<int64_t>(u)), start});
        i = j;
        continue;
      }
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
          j = k;
        }
      }
      std::string_view text = s.substr(i, j - i);
      auto n = ParseNumber(text);
      if (!n) {
        // An integer too large for 64 bits reads as floating point.
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || !std::isfinite(d)) {
          return Failf("invalid number at position {}", start);
        }
        n = Value::Float(d);
      }
      out.push_back({Tok::kNumber, std::string(text), *n, start});
      i = j;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      const char q = static_cast<char>(c);
      std::string text;
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        char ch = s[j];
        if (ch == q) {
          closed = true;
          ++j;
          break;
        }
        if (ch == '\\' && q != '`') {
          if (j + 1 >= s.size()) break;
          char e = s[j + 1];
          j += 2;
          switch (e) {
            case 'n':
              text += '\n';
              break;
            case 't':
              text += '\t';
              break;
            case 'r':
              text += '\r';
              break;
            case 'b':
              text += '\b';
              break;
            case 'f':
              text += '\f';
              break;
            case '0':
              text += '\0';
              break;
            case '\\':
            case '"':
            case '\'':
            case '/':
            case '`':
              text += e;
              break;
            case 'u': {
              auto hex4 = [&](size_t at, uint32_t& cp) {
                if (at + 4 > s.size()) return false;
                auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + 4, cp, 16);
                return ec == std::errc() && p == s.data() + at + 4;
              };
              uint32_t cp = 0;
              if (!hex4(j, cp)) return Failf("invalid escape at position {}", j - 2);
              j += 4;
              if (cp >= 0xD800 && cp < 0xDC00 && j + 6 <= s.size() && s[j] == '\\' &&
                  s[j + 1] == 'u') {
                uint32_t lo = 0;
                if (hex4(j + 2, lo) && lo >= 0xDC00 && lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                  j += 6;
                }
              }
              AppendUtf8(text, cp);
              break;
            }
            default:
              return Failf("invalid escape at position {}", j - 2);
          }
          continue;
        }
        text += ch;
        ++j;
      }
      if (!closed) return Failf("unterminated text at position {}", start);
      out.push_back({Tok::kString, std::move(text), {}, start});
      i = j;
      continue;
    }
    if (IdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Tok::kIdent, std::string(s.substr(i, j - i)), {}, start});
      i = j;
      continue;
    }
    bool matched = false;
    for (std::string_view op : kOps) {
      if (s.substr(i, op.size()) == op) {
        out.push_back({Tok::kOp, std::string(op), {}, start});
        i += op.size();
        matched = true;
        break;
      }
    }
    if (!matched) return Failf("unexpected character '{}' at position {}", s[i], start);
  }
  out.push_back({Tok::kEnd, {}, {}, s.size()});
  return out;
}

// ---- syntax tree ----

enum class N : uint8_t { kLit, kVar, kList, kMap, kMember, kIndex, kCall, kUnary, kBinary, kCond };

struct Node {
  N n = N::kLit;
  Value lit;
  std::string name;  // variable, member, function, operator
  std::vector<std::unique_ptr<Node>> kids;
  std::vector<std::string> keys;  // of a map literal, one per kid
  size_t pos = 0;
};
using P = std::unique_ptr<Node>;

P Make(N n, size_t pos, std::string name = {}) {
  auto p = std::make_unique<Node>();
  p->n = n;
  p->pos = pos;
  p->name = std::move(name);
  return p;
}

// Binary operators by level, loosest first; the levels below "??" are left to right.
const std::vector<std::vector<std::string_view>>& Levels() {
  static const std::vector<std::vector<std::string_view>> levels = {{"||"},
                                                                    {"&&"},
                                                                    {"|"},
                                                                    {"^"},
                                                                    {"&"},
                                                                    {"==", "!=", "=~", "!~"},
                                                                    {"<", "<=", ">", ">=", "in"},
                                                                    {"<<", ">>"},
                                                                    {"+", "-"},
                                                                    {"*", "/", "%"}};
  return levels;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  Result<P> Parse() {
    VORN_ASSIGN_OR_RETURN(P e, Conditional());
    if (Cur().tok != Tok::kEnd) return Unexpected();
    return e;
  }

 private:
  static constexpr int kMaxDepth = 200;

  const Token& Cur() const { return t_[i_]; }
  bool IsOp(std::string_view op) const {
    return (Cur().tok == Tok::kOp || (Cur().tok == Tok::kIdent && op == "in")) && Cur().text == op;
  }
  tl::unexpected<Error> Unexpected() const {
    if (Cur().tok == Tok::kEnd) return Failf("unexpected end of expression");
    return Failf("unexpected '{}' at position {}", Cur().text, Cur().pos);
  }
  Status Expect(std::string_view op) {
    if (!IsOp(op)) return Unexpected();
    ++i_;
    return {};
  }
  Status Enter() {
    if (++depth_ > kMaxDepth) return Fail("expression nested too deeply");
    return {};
  }

  Result<P> Conditional() {
    VORN_TRY(Enter());
    VORN_ASSIGN_OR_RETURN(P c, Coalesce());
    if (IsOp("?")) {
      size_t pos = Cur().pos;
      ++i_;
      VORN_ASSIGN_OR_RETURN(P a, Conditional());
      VORN_TRY(Expect(":"));
      VORN_ASSIGN_OR_RETURN(P b, Conditional());
      P n = Make(N::kCond, pos);
      n->kids.push_back(std::move(c));
      n->kids.push_back(std::move(a));
      n->kids.push_back(std::move(b));
      c = std::move(n);
    }
    --depth_;
    return c;
  }

  Result<P> Coalesce() {
    VORN_ASSIGN_OR_RETURN(P l, Binary(0));
    while (IsOp("??")) {
      size_t pos = Cur().pos;
      ++i_;
      VORN_ASSIGN_OR_RETURN(P r, Binary(0));
      P n = Make(N::kBinary, pos, "??");
      n->kids.push_back(std::move(l));
      n->kids.push_back(std::move(r));
      l = std::move(n);
    }
    return l;
  }

  Result<P> Binary(size_t level) {
    if (level >= Levels().size()) return Unary();
    VORN_ASSIGN_OR_RETURN(P l, Binary(level + 1));
    for (;;) {
      const auto& ops = Levels()[level];
      auto it = std::find_if(ops.begin(), ops.end(), [&](std::string_view op) { return IsOp(op); });
      if (it == ops.end()) return l;
      size_t pos = Cur().pos;
      ++i_;
      VORN_ASSIGN_OR_RETURN(P r, Binary(level + 1));
      P n = Make(N::kBinary, pos, std::string(*it));
      n->kids.push_back(std::move(l));
      n->kids.push_back(std::move(r));
      l = std::move(n);
    }
  }

  Result<P> Unary() {
    if (IsOp("-") || IsOp("!") || IsOp("~") || IsOp("+")) {
      VORN_TRY(Enter());
      P n = Make(N::kUnary, Cur().pos, Cur().text);
      ++i_;
      VORN_ASSIGN_OR_RETURN(P k, Unary());
      n->kids.push_back(std::move(k));
      --depth_;
      return n;
    }
    return Power();
  }

  Result<P> Power() {
    VORN_ASSIGN_OR_RETURN(P base, Postfix());
    if (!IsOp("**")) return base;
    VORN_TRY(Enter());
    size_t pos = Cur().pos;
    ++i_;
    VORN_ASSIGN_OR_RETURN(P exp, Unary());  // right to left: 2 ** 3 ** 2 is 2 ** 9
    --depth_;
    P n = Make(N::kBinary, pos, "**");
    n->kids.push_back(std::move(base));
    n->kids.push_back(std::move(exp));
    return n;
  }

  Result<P> Postfix() {
    VORN_ASSIGN_OR_RETURN(P e, Primary());
    for (;;) {
      if (IsOp(".")) {
        size_t pos = Cur().pos;
        ++i_;
        if (Cur().tok != Tok::kIdent) return Unexpected();
        P n = Make(N::kMember, pos, Cur().text);
        ++i_;
        n->kids.push_back(std::move(e));
        e = std::move(n);
      } else if (IsOp("[")) {
        VORN_TRY(Enter());
        size_t pos = Cur().pos;
        ++i_;
        VORN_ASSIGN_OR_RETURN(P idx, Conditional());
        VORN_TRY(Expect("]"));
        --depth_;
        P n = Make(N::kIndex, pos);
        n->kids.push_back(std::move(e));
        n->kids.push_back(std::move(idx));
        e = std::move(n);
      } else {
        return e;
      }
    }
  }

  Result<P> Primary() {
    const Token& t = Cur();
    switch (t.tok) {
      case Tok::kNumber: {
        P n = Make(N::kLit, t.pos);
        n->lit = t.number;
        ++i_;
        return n;
      }
      case Tok::kString: {
        P n = Make(N::kLit, t.pos);
        n->lit = Value::String(t.text);
        ++i_;
        return n;
      }
      case Tok::kIdent: {
        P n = Make(N::kLit, t.pos);
        if (t.text == "true" || t.text == "false") {
          n->lit = Value::Bool(t.text == "true");
          ++i_;
          return n;
        }
        if (t.text == "nil" || t.text == "null") {
          ++i_;
          return n;
        }
        if (t.text == "in") return Unexpected();
        std::string name = t.text;
        size_t pos = t.pos;
        ++i_;
        if (!IsOp("(")) return Make(N::kVar, pos, std::move(name));
        VORN_TRY(Enter());
        ++i_;
        P call = Make(N::kCall, pos, std::move(name));
        if (!IsOp(")")) {
          for (;;) {
            VORN_ASSIGN_OR_RETURN(P a, Conditional());
            call->kids.push_back(std::move(a));
            if (!IsOp(",")) break;
            ++i_;
          }
        }
        VORN_TRY(Expect(")"));
        --depth_;
        return call;
      }
      case Tok::kOp:
        if (t.text == "(") {
          ++i_;
          VORN_ASSIGN_OR_RETURN(P e, Conditional());
          VORN_TRY(Expect(")"));
          return e;
        }
        if (t.text == "[") {
          VORN_TRY(Enter());
          P n = Make(N::kList, t.pos);
          ++i_;
          while (!IsOp("]")) {
            VORN_ASSIGN_OR_RETURN(P e, Conditional());
            n->kids.push_back(std::move(e));
            if (!IsOp(",")) break;
            ++i_;
          }
          VORN_TRY(Expect("]"));
          --depth_;
          return n;
        }
        if (t.text == "{") {
          VORN_TRY(Enter());
          P n = Make(N::kMap, t.pos);
          ++i_;
          while (!IsOp("}")) {
            if (Cur().tok != Tok::kString && Cur().tok != Tok::kIdent) return Unexpected();
            n->keys.push_back(Cur().text);
            ++i_;
            VORN_TRY(Expect(":"));
            VORN_ASSIGN_OR_RETURN(P e, Conditional());
            n->kids.push_back(std::move(e));
            if (!IsOp(",")) break;
            ++i_;
          }
          VORN_TRY(Expect("}"));
          --depth_;
          return n;
        }
        return Unexpected();
      case Tok::kEnd:
        return Unexpected();
    }
    return Unexpected();
  }

  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
};

// ---- evaluation ----

tl::unexpected<Error> Mismatch(std::string_view op, const Value& a, const Value& b) {
  return Failf("invalid operation: {} {} {}", KindName(a.kind()), op, KindName(b.kind()));
}

std::optional<int64_t> IntOf(const Value& v) {
  if (v.kind() == Value::Kind::kInt) return v.integer();
  return std::nullopt;
}

Result<Value> Arith(std::string_view op, const Value& a0, const Value& b0) {
  auto na = Numeric(a0), nb = Numeric(b0);
  if (!na || !nb) return Mismatch(op, a0, b0);
  const Value& a = *na;
  const Value& b = *nb;
  const bool ints = a.kind() == Value::Kind::kInt && b.kind() == Value::Kind::kInt;
  const double x = a.number(), y = b.number();
  int64_t r = 0;
  if (op == "+") {
    if (ints && !__builtin_add_overflow(a.integer(), b.integer(), &r)) return Value::Int(r);
    return Value::Float(x + y);
  }
  if (op == "-") {
    if (ints && !__builtin_sub_overflow(a.integer(), b.integer(), &r)) return Value::Int(r);
    return Value::Float(x - y);
  }
  if (op == "*") {
    if (ints && !__builtin_mul_overflow(a.integer(), b.integer(), &r)) return Value::Int(r);
    return Value::Float(x * y);
  }
  if (op == "/") {
    if (y == 0) return Fail("division by zero");
    if (ints && !(a.integer() == INT64_MIN && b.integer() == -1) &&
        a.integer() % b.integer() == 0) {
      return Value::Int(a.integer() / b.integer());
    }
    return Value::Float(x / y);
  }
  if (op == "%") {
    if (y == 0) return Fail("division by zero");
    if (ints) {
      if (b.integer() == -1) return Value::Int(0);
      return Value::Int(a.integer() % b.integer());
    }
    return Value::Float(std::fmod(x, y));
  }
  // "**"
  if (ints && b.integer() >= 0) {
    int64_t acc = 1, base = a.integer();
    bool overflow = false;
    for (int64_t e = b.integer(); e > 0 && !overflow; --e) {
      overflow = __builtin_mul_overflow(acc, base, &acc);
      if (acc == 0 || acc == 1) break;  // 0 and 1 stay as they are
    }
    if (!overflow) return Value::Int(acc);
  }
  return Value::Float(std::pow(x, y));
}

// -1, 0, 1; an error for values that have no order between them.
Result<int> Order(std::string_view op, const Value& a, const Value& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.kind() == Value::Kind::kString && b.kind() == Value::Kind::kString) {
    return cmp(a.text(), b.text());
  }
  if (a.kind() == Value::Kind::kTime && b.kind() == Value::Kind::kTime) {
    return cmp(a.integer(), b.integer());
  }
  if (a.is_number() || b.is_number()) {
    auto na = Numeric(a), nb = Numeric(b);
    if (na && nb) {
      if (na->kind() == Value::Kind::kInt && nb->kind() == Value::Kind::kInt) {
        return cmp(na->integer(), nb->integer());
      }
      return cmp(na->number(), nb->number());
    }
  }
  return Mismatch(op, a, b);
}

bool Equal(const Value& a, const Value& b) {
  if (a.is_number() != b.is_number()) {
    auto na = Numeric(a), nb = Numeric(b);
    if (na && nb) return *na == *nb;
    return false;
  }
  return a == b;
}

Result<Value> Match(const Value& text, const Value& pattern) {
  if (pattern.kind() != Value::Kind::kString) return Mismatch("=~", text, pattern);
  if (text.kind() == Value::Kind::kList || text.kind() == Value::Kind::kMap) {
    return Mismatch("=~", text, pattern);
  }
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2 re(pattern.text(), opts);
  if (!re.ok()) return Failf("invalid regular expression \"{}\": {}", pattern.text(), re.error());
  return Value::Bool(RE2::PartialMatch(Print(text), re));
}

// Counts code points of UTF-8 text (a byte that does not continue a character counts as one).
int64_t CodePoints(std::string_view s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

Result<Value> ParseDate(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return Failf("date: expected a text, got {}", KindName(v.kind()));
  }
  std::string t = v.text();
  if (t.size() == 10)
    t += "T00:00:00Z";
  else if (t.size() == 19 && t[10] == ' ')
    t[10] = 'T', t += 'Z';
  else if (t.size() == 19 && t[10] == 'T')
    t += 'Z';
  auto parsed = ParseRFC3339(t);
  if (!parsed) return Failf("date: cannot read \"{}\" as a date", v.text());
  auto ns = parsed->UnixNanos();
  if (!ns) return Failf("date: \"{}\" is out of range", v.text());
  return Value::TimeNs(*ns);
}

class Evaluator {
 public:
  explicit Evaluator(const Variables& vars) : vars_(vars) {}

  Result<Value> Eval(const Node& n) {
    switch (n.n) {
      case N::kLit:
        return n.lit;
      case N::kVar: {
        auto it = vars_.find(n.name);
        if (it == vars_.end()) {
          return Fail(Error::WrapWith(kErrUnknownParameter, "unknown parameter " + n.name));
        }
        return it->second;
      }
      case N::kList: {
        Value::List items;
        for (const auto& k : n.kids) {
          VORN_ASSIGN_OR_RETURN(Value v, Eval(*k));
          items.push_back(std::move(v));
        }
        return Value::MakeList(std::move(items));
      }
      case N::kMap: {
        Value::Map members;
        for (size_t i = 0; i < n.kids.size(); ++i) {
          VORN_ASSIGN_OR_RETURN(Value v, Eval(*n.kids[i]));
          members.emplace_back(n.keys[i], std::move(v));
        }
        return Value::MakeMap(std::move(members));
      }
      case N::kMember: {
        VORN_ASSIGN_OR_RETURN(Value base, Eval(*n.kids[0]));
        return Select(base, Value::String(n.name));
      }
      case N::kIndex: {
        VORN_ASSIGN_OR_RETURN(Value base, Eval(*n.kids[0]));
        VORN_ASSIGN_OR_RETURN(Value idx, Eval(*n.kids[1]));
        return Select(base, idx);
      }
      case N::kCall:
        return Call(n);
      case N::kUnary: {
        VORN_ASSIGN_OR_RETURN(Value v, Eval(*n.kids[0]));
        if (n.name == "!") return Value::Bool(!Truth(v));
        if (n.name == "~") {
          if (auto i = IntOf(v)) return Value::Int(~*i);
          return Failf("invalid operation: ~ {}", KindName(v.kind()));
        }
        auto num = Numeric(v);
        if (!num || v.kind() == Value::Kind::kString) {
          return Failf("invalid operation: {} {}", n.name, KindName(v.kind()));
        }
        if (n.name == "+") return *num;
        if (num->kind() == Value::Kind::kInt && num->integer() != INT64_MIN) {
          return Value::Int(-num->integer());
        }
        return Value::Float(-num->number());
      }
      case N::kCond: {
        VORN_ASSIGN_OR_RETURN(Value c, Eval(*n.kids[0]));
        return Eval(*n.kids[Truth(c) ? 1 : 2]);
      }
      case N::kBinary:
        return Binary(n);
    }
    return Fail("invalid expression");
  }

 private:
  static Result<Value> Select(const Value& base, const Value& key) {
    switch (base.kind()) {
      case Value::Kind::kNull:
        return Value();  // a member of nothing is nothing, so that "??" can supply it
      case Value::Kind::kMap: {
        if (key.kind() != Value::Kind::kString) {
          return Failf("cannot index a map with a {}", KindName(key.kind()));
        }
        const Value* m = base.Member(key.text());
        return m != nullptr ? *m : Value();
      }
      case Value::Kind::kList: {
        auto i = IntOf(key);
        if (!i) return Failf("cannot index a list with a {}", KindName(key.kind()));
        const auto size = static_cast<int64_t>(base.list().size());
        if (*i < 0 || *i >= size) {
          return Failf("index out of range: {} (length {})", *i, size);
        }
        return base.list()[static_cast<size_t>(*i)];
      }
      default:
        return Failf("cannot select {} of a {}", Print(key), KindName(base.kind()));
    }
  }

  Result<Value> Call(const Node& n) {
    std::vector<Value> args;
    for (const auto& k : n.kids) {
      VORN_ASSIGN_OR_RETURN(Value v, Eval(*k));
      args.push_back(std::move(v));
    }
    if (n.name == "len") {
      if (args.size() != 1) return Failf("len: expected 1 argument, got {}", args.size());
      const Value& v = args[0];
      if (v.kind() == Value::Kind::kList) return Value::Int(static_cast<int64_t>(v.list().size()));
      return Value::Int(CodePoints(v.kind() == Value::Kind::kString ? v.text() : Print(v)));
    }
    if (n.name == "date") {
      if (args.size() != 1) return Failf("date: expected 1 argument, got {}", args.size());
      return ParseDate(args[0]);
    }
    return Failf("unknown function {}", n.name);
  }

  Result<Value> Binary(const Node& n) {
    const std::string& op = n.name;
    if (op == "&&" || op == "||") {
      VORN_ASSIGN_OR_RETURN(Value a, Eval(*n.kids[0]));
      const bool t = Truth(a);
      if (op == "&&" && !t) return Value::Bool(false);
      if (op == "||" && t) return Value::Bool(true);
      VORN_ASSIGN_OR_RETURN(Value b, Eval(*n.kids[1]));
      return Value::Bool(Truth(b));
    }
    if (op == "??") {
      Result<Value> a = Eval(*n.kids[0]);
      if (a && !a->is_null()) return a;
      if (!a && !a.error().Is(kErrUnknownParameter)) return a;
      return Eval(*n.kids[1]);
    }
    VORN_ASSIGN_OR_RETURN(Value a, Eval(*n.kids[0]));
    VORN_ASSIGN_OR_RETURN(Value b, Eval(*n.kids[1]));
    if (op == "+") {
      if (a.kind() == Value::Kind::kString || b.kind() == Value::Kind::kString) {
        if (a.kind() == Value::Kind::kList || a.kind() == Value::Kind::kMap ||
            b.kind() == Value::Kind::kList || b.kind() == Value::Kind::kMap) {
          return Mismatch(op, a, b);
        }
        return Value::String(Print(a) + Print(b));
      }
      if (a.kind() == Value::Kind::kList && b.kind() == Value::Kind::kList) {
        Value::List items = a.list();
        items.insert(items.end(), b.list().begin(), b.list().end());
        return Value::MakeList(std::move(items));
      }
      if (!a.is_number() || !b.is_number()) return Mismatch(op, a, b);
      return Arith(op, a, b);
    }
    if (op == "-" || op == "*" || op == "/" || op == "%" || op == "**") return Arith(op, a, b);
    if (op == "==") return Value::Bool(Equal(a, b));
    if (op == "!=") return Value::Bool(!Equal(a, b));
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
      VORN_ASSIGN_OR_RETURN(int c, Order(op, a, b));
      if (op == "<") return Value::Bool(c < 0);
      if (op == "<=") return Value::Bool(c <= 0);
      if (op == ">") return Value::Bool(c > 0);
      return Value::Bool(c >= 0);
    }
    if (op == "=~") return Match(a, b);
    if (op == "!~") {
      VORN_ASSIGN_OR_RETURN(Value m, Match(a, b));
      return Value::Bool(!m.boolean());
    }
    if (op == "in") {
      if (b.kind() == Value::Kind::kList) {
        return Value::Bool(std::any_of(b.list().begin(), b.list().end(),
                                       [&](const Value& e) { return Equal(a, e); }));
      }
      if (b.kind() == Value::Kind::kMap && a.kind() == Value::Kind::kString) {
        return Value::Bool(b.Member(a.text()) != nullptr);
      }
      return Mismatch(op, a, b);
    }
    // Bits: integers only.
    auto x = IntOf(a), y = IntOf(b);
    if (!x || !y) return Mismatch(op, a, b);
    if (op == "&") return Value::Int(*x & *y);
    if (op == "|") return Value::Int(*x | *y);
    if (op == "^") return Value::Int(*x ^ *y);
    if (*y < 0 || *y > 63) return Failf("shift count out of range: {}", *y);
    if (op == "<<") return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(*x) << *y));
    return Value::Int(*x >> *y);
  }

  const Variables& vars_;
};

}  // namespace

Result<Value> Evaluate(std::string_view expression, const Variables& vars) {
  VORN_ASSIGN_OR_RETURN(auto toks, Lex(expression));
  // A bound on the tree's size, and so on the depth that evaluating it takes.
  constexpr size_t kMaxTokens = 4096;
  if (toks.size() > kMaxTokens)
    return Failf("expression too long (more than {} tokens)", kMaxTokens);
  VORN_ASSIGN_OR_RETURN(P tree, Parser(std::move(toks)).Parse());
  return Evaluator(vars).Eval(*tree);
}

}  // namespace vorn::workflow::gateway
