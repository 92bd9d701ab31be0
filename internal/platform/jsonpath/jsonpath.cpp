#include "internal/platform/jsonpath/jsonpath.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "internal/platform/base/tagged.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::jsonpath {

Node Node::Bool(bool b) { return MakeTagged(&Node::kind_, Kind::kBool, &Node::bool_, b); }

Node Node::Number(double d) { return MakeTagged(&Node::kind_, Kind::kNumber, &Node::number_, d); }

Node Node::String(std::string s) {
  return MakeTagged(&Node::kind_, Kind::kString, &Node::text_, std::move(s));
}

Node Node::Array(std::vector<Node> items) {
  return MakeTagged(&Node::kind_, Kind::kArray, &Node::items_, std::move(items));
}

Node Node::Object(std::vector<Member> members) {
  Node n;
  n.kind_ = Kind::kObject;
  // Stable, so that among members of one name the last one read stays last and wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  for (auto& m : members) {
    if (!n.members_.empty() && n.members_.back().key == m.key) {
      n.members_.back().value = std::move(m.value);
    } else {
      n.members_.push_back(std::move(m));
    }
  }
  return n;
}

const Node* Node::Find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

bool operator==(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Node::Kind::kNull:
      return true;
    case Node::Kind::kBool:
      return a.boolean() == b.boolean();
    case Node::Kind::kNumber:
      return a.number() == b.number();
    case Node::Kind::kString:
      return a.text() == b.text();
    case Node::Kind::kArray:
      return a.items() == b.items();
    case Node::Kind::kObject:
      if (a.members().size() != b.members().size()) return false;
      for (size_t i = 0; i < a.members().size(); ++i) {
        if (a.members()[i].key != b.members()[i].key) return false;
        if (!(a.members()[i].value == b.members()[i].value)) return false;
      }
      return true;
  }
  return false;
}

Result<Node> FromJson(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::kNull:
      return Node();
    case json::Kind::kBool:
      return Node::Bool(v.bool_value());
    case json::Kind::kString:
      return Node::String(v.text());
    case json::Kind::kNumber: {
      errno = 0;
      double d = std::strtod(v.text().c_str(), nullptr);
      if (std::isinf(d)) {
        return Failf("json: cannot unmarshal number {} into Go value of type float64", v.text());
      }
      return Node::Number(d);
    }
    case json::Kind::kArray: {
      std::vector<Node> items;
      items.reserve(v.array().size());
      for (const auto& e : v.array()) {
        VORN_ASSIGN_OR_RETURN(Node n, FromJson(e));
        items.push_back(std::move(n));
      }
      return Node::Array(std::move(items));
    }
    case json::Kind::kObject: {
      std::vector<Member> members;
      members.reserve(v.object().size());
      for (const auto& m : v.object()) {
        VORN_ASSIGN_OR_RETURN(Node n, FromJson(m.value));
        members.push_back(Member{m.key, std::move(n)});
      }
      return Node::Object(std::move(members));
    }
  }
  return Node();
}

Result<Node> ParseDocument(std::string_view text, const json::ParseOptions& options) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(text, nullptr, options));
  return FromJson(v);
}

namespace {

Error PathError(std::string_view what) { return Error(fmt::format("jsonpath: {}", what)); }

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Selector {
  enum class Kind { kName, kIndex, kWildcard, kSlice, kFilter, kScript };
  Kind kind = Kind::kName;
  std::string name;
  int64_t index = 0;
  std::optional<int64_t> start, end, step;
  std::shared_ptr<const Expr> expr;
};

struct Step {
  bool descend = false;
  std::vector<Selector> selectors;

  bool Multiple() const {
    if (descend || selectors.size() != 1) return true;
    auto k = selectors[0].kind;
    return k == Selector::Kind::kWildcard || k == Selector::Kind::kSlice ||
           k == Selector::Kind::kFilter;
  }
};

struct Expr {
  enum class Kind { kLiteral, kPath, kUnary, kBinary };
  Kind kind = Kind::kLiteral;
  Node literal;
  bool from_root = false;
  std::vector<Step> path;
  std::string op;
  ExprPtr lhs, rhs;
};

bool IsNameByte(unsigned char c, bool in_expr) {
  if (c >= 0x80) return true;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
    return true;
  }
  return !in_expr && c == '-';
}

class PathParser {
 public:
  explicit PathParser(std::string_view s) : s_(s) {}

  Result<std::vector<Step>> Whole() {
    SkipSpace();
    if (!Accept('$')) return Fail(Err("expected '$'"));
    VORN_ASSIGN_OR_RETURN(auto steps, Steps(false));
    SkipSpace();
    if (pos_ != s_.size()) return Fail(Err("unexpected character"));
    return steps;
  }

 private:
  Error Err(std::string_view what) const {
    return PathError(fmt::format("{} at {}", what, pos_ + 1));
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool Accept(char c) {
    if (Peek() == c && !AtEnd()) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Accept(std::string_view t) {
    if (s_.substr(pos_, t.size()) == t) {
      pos_ += t.size();
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (!AtEnd() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  Result<std::vector<Step>> Steps(bool in_expr) {
    std::vector<Step> steps;
    for (;;) {
      if (Peek() == '.' && !AtEnd()) {
        Step st;
        ++pos_;
        if (Accept('.')) {
          st.descend = true;
          if (Peek() == '[') {
            VORN_TRY(Bracket(st));
            steps.push_back(std::move(st));
            continue;
          }
        }
        if (Accept('*')) {
          Selector sel;
          sel.kind = Selector::Kind::kWildcard;
          st.selectors.push_back(std::move(sel));
        } else {
          size_t start = pos_;
          while (!AtEnd() && IsNameByte(static_cast<unsigned char>(s_[pos_]), in_expr)) ++pos_;
          if (pos_ == start) return Fail(Err("expected a member name"));
          Selector sel;
          sel.name = std::string(s_.substr(start, pos_ - start));
          st.selectors.push_back(std::move(sel));
        }
        steps.push_back(std::move(st));
      } else if (Peek() == '[') {
        Step st;
        VORN_TRY(Bracket(st));
        steps.push_back(std::move(st));
      } else {
        return steps;
      }
    }
  }

  Status Bracket(Step& st) {
    ++pos_;  // "["
    for (;;) {
      SkipSpace();
      VORN_ASSIGN_OR_RETURN(Selector sel, OneSelector());
      st.selectors.push_back(std::move(sel));
      SkipSpace();
      if (Accept(']')) return {};
      if (!Accept(',')) return Fail(Err("expected ']'"));
    }
  }

  Result<Selector> OneSelector() {
    Selector sel;
    char c = Peek();
    if (AtEnd()) return Fail(Err("expected ']'"));
    if (c == '\'' || c == '"') {
      VORN_ASSIGN_OR_RETURN(sel.name, Quoted());
      return sel;
    }
    if (Accept('*')) {
      sel.kind = Selector::Kind::kWildcard;
      return sel;
    }
    if (Accept('?')) {
      SkipSpace();
      if (!Accept('(')) return Fail(Err("expected '(' after '?'"));
      sel.kind = Selector::Kind::kFilter;
      VORN_ASSIGN_OR_RETURN(ExprPtr e, Expression());
      sel.expr = std::move(e);
      SkipSpace();
      if (!Accept(')')) return Fail(Err("expected ')'"));
      return sel;
    }
    if (Accept('(')) {
      sel.kind = Selector::Kind::kScript;
      VORN_ASSIGN_OR_RETURN(ExprPtr e, Expression());
      sel.expr = std::move(e);
      SkipSpace();
      if (!Accept(')')) return Fail(Err("expected ')'"));
      return sel;
    }
    std::optional<int64_t> first;
    if (c == '-' || (c >= '0' && c <= '9')) {
      VORN_ASSIGN_OR_RETURN(int64_t v, Integer());
      first = v;
    }
    SkipSpace();
    if (Peek() != ':') {
      if (!first) return Fail(Err("expected a selector"));
      sel.kind = Selector::Kind::kIndex;
      sel.index = *first;
      return sel;
    }
    sel.kind = Selector::Kind::kSlice;
    sel.start = first;
    ++pos_;
    SkipSpace();
    if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
      VORN_ASSIGN_OR_RETURN(int64_t v, Integer());
      sel.end = v;
    }
    SkipSpace();
    if (Accept(':')) {
      SkipSpace();
      if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
        VORN_ASSIGN_OR_RETURN(int64_t v, Integer());
        if (v == 0) return Fail(Err("slice step cannot be zero"));
        sel.step = v;
      }
    }
    return sel;
  }

  Result<int64_t> Integer() {
    size_t start = pos_;
    bool neg = Accept('-');
    uint64_t v = 0;
    size_t digits = pos_;
    while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      uint64_t d = static_cast<uint64_t>(s_[pos_] - '0');
      if (v > (uint64_t{1} << 62) / 10) {
        pos_ = start;
        return Fail(Err("integer out of range"));
      }
      v = v * 10 + d;
      ++pos_;
    }
    if (pos_ == digits) return Fail(Err("expected digits"));
    return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  }

  Result<std::string> Quoted() {
    char q = s_[pos_++];
    std::string out;
    for (;;) {
      if (AtEnd()) return Fail(Err("unterminated text"));
      char c = s_[pos_++];
      if (c == q) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) return Fail(Err("unterminated text"));
      char e = s_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          uint32_t cp = 0;
          for (int i = 0; i < 4; ++i) {
            char h = Peek();
            int v = (h >= '0' && h <= '9')   ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (v < 0 || AtEnd()) return Fail(Err("invalid \\u escape"));
            cp = cp * 16 + static_cast<uint32_t>(v);
            ++pos_;
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          utf8::Append(out, cp);
          break;
        }
        default:
          out += e;  // \' \" \\ \/ and any other character stand for themselves
      }
    }
  }

  // Expressions, lowest precedence first.
  Result<ExprPtr> Expression() { return Binary(0); }

  static const std::vector<std::vector<std::string_view>>& Levels() {
    static const std::vector<std::vector<std::string_view>> k = {
        {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    return k;
  }

  Result<ExprPtr> Binary(size_t level) {
    if (level == Levels().size()) return Unary();
    if (++depth_ > kMaxExpressionDepth) return Fail(Err("expression nests too deeply"));
    VORN_ASSIGN_OR_RETURN(ExprPtr lhs, Binary(level + 1));
    for (;;) {
      SkipSpace();
      std::string_view op;
      for (std::string_view cand : Levels()[level]) {
        // "!=" is not "!" and "=" is no operator of its own.
        if (s_.substr(pos_, cand.size()) == cand) {
          op = cand;
          break;
        }
      }
      if (op.empty()) break;
      if (++operators_ > kMaxOperators) return Fail(Err("expression too long"));
      pos_ += op.size();
      VORN_ASSIGN_OR_RETURN(ExprPtr rhs, Binary(level + 1));
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::kBinary;
      e->op = std::string(op);
      e->lhs = std::move(lhs);
      e->rhs = std::move(rhs);
      lhs = std::move(e);
    }
    --depth_;
    return lhs;
  }

  Result<ExprPtr> Unary() {
    SkipSpace();
    if (Peek() == '!' && Peek(1) != '=') {
      ++pos_;
      return MakeUnary("!");
    }
    if (Peek() == '-' && !(Peek(1) >= '0' && Peek(1) <= '9')) {
      ++pos_;
      return MakeUnary("-");
    }
    return Primary();
  }

  Result<ExprPtr> MakeUnary(std::string op) {
    if (++depth_ > kMaxExpressionDepth) return Fail(Err("expression nests too deeply"));
    if (++operators_ > kMaxOperators) return Fail(Err("expression too long"));
    VORN_ASSIGN_OR_RETURN(ExprPtr operand, Unary());
    --depth_;
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kUnary;
    e->op = std::move(op);
    e->lhs = std::move(operand);
    return e;
  }

  Result<ExprPtr> Primary() {
    SkipSpace();
    auto e = std::make_unique<Expr>();
    char c = Peek();
    if (AtEnd()) return Fail(Err("expected an operand"));
    if (c == '(') {
      ++pos_;
      if (++depth_ > kMaxExpressionDepth) return Fail(Err("expression nests too deeply"));
      VORN_ASSIGN_OR_RETURN(ExprPtr inner, Expression());
      --depth_;
      SkipSpace();
      if (!Accept(')')) return Fail(Err("expected ')'"));
      return inner;
    }
    if (c == '@' || c == '$') {
      ++pos_;
      e->kind = Expr::Kind::kPath;
      e->from_root = c == '$';
      if (++depth_ > kMaxExpressionDepth) return Fail(Err("expression nests too deeply"));
      VORN_ASSIGN_OR_RETURN(e->path, Steps(true));
      --depth_;
      return e;
    }
    if (c == '\'' || c == '"') {
      VORN_ASSIGN_OR_RETURN(std::string s, Quoted());
      e->literal = Node::String(std::move(s));
      return e;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = pos_;
      if (c == '-') ++pos_;
      while (!AtEnd() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' ||
                          s_[pos_] == 'e' || s_[pos_] == 'E' ||
                          ((s_[pos_] == '+' || s_[pos_] == '-') &&
                           (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E')))) {
        ++pos_;
      }
      std::string text(s_.substr(start, pos_ - start));
      auto v = json::Parse(text);
      if (!v || !v->is_number()) return Fail(Err("invalid number"));
      double d = std::strtod(text.c_str(), nullptr);
      if (std::isinf(d)) return Fail(Err("invalid number"));
      e->literal = Node::Number(d);
      return e;
    }
    for (auto [word, node] : {std::pair{"true", Node::Bool(true)},
                              std::pair{"false", Node::Bool(false)}, std::pair{"null", Node()}}) {
      std::string_view w(word);
      if (s_.substr(pos_, w.size()) == w &&
          !IsNameByte(static_cast<unsigned char>(Peek(w.size())), true)) {
        pos_ += w.size();
        e->literal = node;
        return e;
      }
    }
    return Fail(Err("expected an operand"));
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  int operators_ = 0;
};

// A value inside an expression: missing, a node of the document, a computed node, or the nodes
// that a path of several selections found.
struct Val {
  bool missing = true;
  const Node* ref = nullptr;
  Node own;
  bool is_list = false;
  std::vector<const Node*> list;

  static Val Of(const Node* n) {
    Val v;
    v.missing = false;
    v.ref = n;
    return v;
  }
  static Val Own(Node n) {
    Val v;
    v.missing = false;
    v.own = std::move(n);
    return v;
  }
  static Val List(std::vector<const Node*> nodes) {
    Val v;
    v.missing = false;
    v.is_list = true;
    v.list = std::move(nodes);
    return v;
  }
  const Node& get() const { return ref != nullptr ? *ref : own; }
};

// A list of found nodes is true when it holds any.
bool Truthy(const Val& v) {
  if (v.missing) return false;
  if (v.is_list) return !v.list.empty();
  const Node& n = v.get();
  switch (n.kind()) {
    case Node::Kind::kNull:
      return false;
    case Node::Kind::kBool:
      return n.boolean();
    case Node::Kind::kNumber:
      return n.number() != 0 && !std::isnan(n.number());
    case Node::Kind::kString:
      return !n.text().empty();
    default:
      return true;
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class Evaluator {
 public:
  explicit Evaluator(const Node& root) : root_(root) {}

  Result<Selection> Run(const std::vector<Step>& steps, const Node& start) {
    Selection sel;
    sel.nodes.push_back(&start);
    for (const Step& st : steps) {
      bool strict = !sel.multiple && !st.Multiple();
      std::vector<const Node*> out;
      VORN_TRY(Apply(st, sel.nodes, strict, out));
      sel.multiple = sel.multiple || st.Multiple();
      sel.nodes = std::move(out);
    }
    return sel;
  }

 private:
  Status Spend(int64_t n = 1) {
    work_ += n;
    if (work_ > kMaxWork) return Fail(PathError("evaluation exceeds its work limit"));
    return {};
  }

  Status Push(std::vector<const Node*>& out, const Node* n) {
    if (out.size() >= kMaxSelected) return Fail(PathError("too many nodes selected"));
    out.push_back(n);
    return Spend();
  }

  Status Apply(const Step& st, const std::vector<const Node*>& in, bool strict,
               std::vector<const Node*>& out) {
    std::vector<const Node*> targets;
    if (st.descend) {
      for (const Node* n : in) {
        // Pre-order walk with an explicit stack: a node, then its children in order.
        std::vector<const Node*> stack = {n};
        while (!stack.empty()) {
          const Node* cur = stack.back();
          stack.pop_back();
          VORN_TRY(Push(targets, cur));
          if (cur->kind() == Node::Kind::kArray) {
            for (auto it = cur->items().rbegin(); it != cur->items().rend(); ++it)
              stack.push_back(&*it);
          } else if (cur->kind() == Node::Kind::kObject) {
            for (auto it = cur->members().rbegin(); it != cur->members().rend(); ++it) {
              stack.push_back(&it->value);
            }
          }
        }
      }
    }
    const std::vector<const Node*>& nodes = st.descend ? targets : in;
    for (const Node* n : nodes) {
      for (const Selector& s : st.selectors) VORN_TRY(ApplyOne(s, *n, strict, out));
    }
    return {};
  }

  Status SelectName(const Node& n, const std::string& name, bool strict,
                    std::vector<const Node*>& out) {
    if (n.kind() == Node::Kind::kObject) {
      if (const Node* m = n.Find(name)) return Push(out, m);
      if (strict) return Fail(PathError("unknown key " + name));
      return {};
    }
    if (strict)
      return Fail(PathError(fmt::format("cannot select member {} of a {}", name, KindName(n))));
    return {};
  }

  Status SelectIndex(const Node& n, int64_t index, bool strict, std::vector<const Node*>& out) {
    if (n.kind() == Node::Kind::kArray) {
      int64_t size = static_cast<int64_t>(n.items().size());
      int64_t i = index < 0 ? index + size : index;
      if (i >= 0 && i < size) return Push(out, &n.items()[static_cast<size_t>(i)]);
      if (strict) return Fail(PathError("index out of bounds"));
      return {};
    }
    if (strict)
      return Fail(PathError(fmt::format("cannot select index {} of a {}", index, KindName(n))));
    return {};
  }

  static std::string_view KindName(const Node& n) {
    switch (n.kind()) {
      case Node::Kind::kNull:
        return "null";
      case Node::Kind::kBool:
        return "boolean";
      case Node::Kind::kNumber:
        return "number";
      case Node::Kind::kString:
        return "text";
      case Node::Kind::kArray:
        return "array";
      case Node::Kind::kObject:
        return "object";
    }
    return "value";
  }

  Status Children(const Node& n, std::vector<const Node*>& out) {
    if (n.kind() == Node::Kind::kArray) {
      for (const Node& c : n.items()) VORN_TRY(Push(out, &c));
    } else if (n.kind() == Node::Kind::kObject) {
      for (const Member& m : n.members()) VORN_TRY(Push(out, &m.value));
    }
    return {};
  }

  Status ApplyOne(const Selector& s, const Node& n, bool strict, std::vector<const Node*>& out) {
    switch (s.kind) {
      case Selector::Kind::kName:
        return SelectName(n, s.name, strict, out);
      case Selector::Kind::kIndex:
        return SelectIndex(n, s.index, strict, out);
      case Selector::Kind::kWildcard:
        return Children(n, out);
      case Selector::Kind::kSlice: {
        if (n.kind() != Node::Kind::kArray) return {};
        int64_t size = static_cast<int64_t>(n.items().size());
        int64_t step = s.step.value_or(1);
        auto norm = [&](int64_t v, int64_t lo, int64_t hi) {
          if (v < 0) v += size;
          return std::clamp(v, lo, hi);
        };
        if (step > 0) {
          int64_t start = norm(s.start.value_or(0), 0, size);
          int64_t end = s.end ? norm(*s.end, 0, size) : size;
          for (int64_t i = start; i < end; i += step)
            VORN_TRY(Push(out, &n.items()[static_cast<size_t>(i)]));
        } else {
          int64_t start = s.start ? norm(*s.start, -1, size - 1) : size - 1;
          int64_t end = s.end ? norm(*s.end, -1, size - 1) : -1;
          for (int64_t i = start; i > end; i += step)
            VORN_TRY(Push(out, &n.items()[static_cast<size_t>(i)]));
        }
        return {};
      }
      case Selector::Kind::kFilter: {
        std::vector<const Node*> children;
        VORN_TRY(Children(n, children));
        for (const Node* c : children) {
          VORN_ASSIGN_OR_RETURN(Val v, Eval(*s.expr, *c));
          if (Truthy(v)) VORN_TRY(Push(out, c));
        }
        return {};
      }
      case Selector::Kind::kScript: {
        VORN_ASSIGN_OR_RETURN(Val v, Eval(*s.expr, n));
        if (v.is_list) v.missing = true;
        if (!v.missing && v.get().kind() == Node::Kind::kNumber) {
          double d = v.get().number();
          if (std::isfinite(d) && std::fabs(d) < 9e18) {
            return SelectIndex(n, static_cast<int64_t>(d), strict, out);
          }
        } else if (!v.missing && v.get().kind() == Node::Kind::kString) {
          return SelectName(n, v.get().text(), strict, out);
        }
        if (strict) return Fail(PathError("script expression gives neither an index nor a name"));
        return {};
      }
    }
    return {};
  }

  Result<Val> Eval(const Expr& e, const Node& current) {
    VORN_TRY(Spend());
    switch (e.kind) {
      case Expr::Kind::kLiteral:
        return Val::Own(e.literal);
      case Expr::Kind::kPath:
        return EvalPath(e, current);
      case Expr::Kind::kUnary: {
        VORN_ASSIGN_OR_RETURN(Val v, Eval(*e.lhs, current));
        if (e.op == "!") return Val::Own(Node::Bool(!Truthy(v)));
        if (v.missing || v.is_list || v.get().kind() != Node::Kind::kNumber) return Val{};
        return Val::Own(Node::Number(-v.get().number()));
      }
      case Expr::Kind::kBinary:
        return EvalBinary(e, current);
    }
    return Val{};
  }

  Result<Val> EvalPath(const Expr& e, const Node& current) {
    const Node& base = e.from_root ? root_ : current;
    // "@.length" of an array or a text is its length.
    if (!e.path.empty() && !e.path.back().descend && e.path.back().selectors.size() == 1 &&
        e.path.back().selectors[0].kind == Selector::Kind::kName &&
        e.path.back().selectors[0].name == "length") {
      std::vector<Step> head(e.path.begin(), e.path.end() - 1);
      auto sel = Run(head, base);
      if (sel && !sel->multiple && sel->nodes.size() == 1) {
        const Node* n = sel->nodes[0];
        if (n->kind() == Node::Kind::kArray)
          return Val::Own(Node::Number(static_cast<double>(n->items().size())));
        if (n->kind() == Node::Kind::kString)
          return Val::Own(Node::Number(static_cast<double>(RuneCount(n->text()))));
      }
    }
    auto sel = Run(e.path, base);
    if (!sel) {
      if (work_ > kMaxWork) return Fail(sel.error());
      return Val{};
    }
    if (!sel->multiple) return Val::Of(sel->nodes[0]);
    return Val::List(std::move(sel->nodes));
  }

  // Deep equality that pays for every node it visits.
  Result<bool> Equal(const Node& a, const Node& b) {
    VORN_TRY(Spend());
    if (a.kind() != b.kind()) return false;
    if (a.kind() == Node::Kind::kArray) {
      if (a.items().size() != b.items().size()) return false;
      for (size_t i = 0; i < a.items().size(); ++i) {
        VORN_ASSIGN_OR_RETURN(bool eq, Equal(a.items()[i], b.items()[i]));
        if (!eq) return false;
      }
      return true;
    }
    if (a.kind() == Node::Kind::kObject) {
      if (a.members().size() != b.members().size()) return false;
      for (size_t i = 0; i < a.members().size(); ++i) {
        if (a.members()[i].key != b.members()[i].key) return false;
        VORN_ASSIGN_OR_RETURN(bool eq, Equal(a.members()[i].value, b.members()[i].value));
        if (!eq) return false;
      }
      return true;
    }
    return a == b;
  }

  // A list of found nodes equals an array (or another list) of equal elements.
  Result<bool> EqualVals(const Val& l, const Val& r) {
    if (!l.is_list && !r.is_list) return Equal(l.get(), r.get());
    auto elements = [](const Val& v, std::vector<const Node*>& out) {
      if (v.is_list) {
        out = v.list;
        return true;
      }
      if (v.get().kind() != Node::Kind::kArray) return false;
      for (const Node& n : v.get().items()) out.push_back(&n);
      return true;
    };
    std::vector<const Node*> a, b;
    if (!elements(l, a) || !elements(r, b) || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      VORN_ASSIGN_OR_RETURN(bool eq, Equal(*a[i], *b[i]));
      if (!eq) return false;
    }
    return true;
  }

  Result<Val> EvalBinary(const Expr& e, const Node& current) {
    if (e.op == "&&" || e.op == "||") {
      VORN_ASSIGN_OR_RETURN(Val l, Eval(*e.lhs, current));
      bool lt = Truthy(l);
      if (e.op == "&&" && !lt) return Val::Own(Node::Bool(false));
      if (e.op == "||" && lt) return Val::Own(Node::Bool(true));
      VORN_ASSIGN_OR_RETURN(Val r, Eval(*e.rhs, current));
      return Val::Own(Node::Bool(Truthy(r)));
    }
    VORN_ASSIGN_OR_RETURN(Val l, Eval(*e.lhs, current));
    VORN_ASSIGN_OR_RETURN(Val r, Eval(*e.rhs, current));
    if (l.missing || r.missing) {
      // A missing operand makes a comparison false and arithmetic missing.
      if (e.op == "==" || e.op == "!=" || e.op == "<" || e.op == "<=" || e.op == ">" ||
          e.op == ">=") {
        return Val::Own(Node::Bool(false));
      }
      return Val{};
    }
    if (e.op == "==" || e.op == "!=") {
      VORN_ASSIGN_OR_RETURN(bool eq, EqualVals(l, r));
      return Val::Own(Node::Bool(eq == (e.op == "==")));
    }
    if (l.is_list || r.is_list) {
      if (e.op == "<" || e.op == "<=" || e.op == ">" || e.op == ">=")
        return Val::Own(Node::Bool(false));
      return Val{};
    }
    const Node& a = l.get();
    const Node& b = r.get();
    if (e.op == "<" || e.op == "<=" || e.op == ">" || e.op == ">=") {
      int cmp = 0;
      if (a.kind() == Node::Kind::kNumber && b.kind() == Node::Kind::kNumber) {
        if (std::isnan(a.number()) || std::isnan(b.number())) return Val::Own(Node::Bool(false));
        cmp = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
      } else if (a.kind() == Node::Kind::kString && b.kind() == Node::Kind::kString) {
        cmp = a.text().compare(b.text());
      } else {
        return Val::Own(Node::Bool(false));
      }
      bool r2 = e.op == "<" ? cmp < 0 : e.op == "<=" ? cmp <= 0 : e.op == ">" ? cmp > 0 : cmp >= 0;
      return Val::Own(Node::Bool(r2));
    }
    if (e.op == "+" && a.kind() == Node::Kind::kString && b.kind() == Node::Kind::kString) {
      VORN_TRY(Spend(static_cast<int64_t>((a.text().size() + b.text().size()) / 64)));
      return Val::Own(Node::String(a.text() + b.text()));
    }
    if (a.kind() != Node::Kind::kNumber || b.kind() != Node::Kind::kNumber) return Val{};
    double x = a.number(), y = b.number();
    double z = 0;
    if (e.op == "+")
      z = x + y;
    else if (e.op == "-")
      z = x - y;
    else if (e.op == "*")
      z = x * y;
    else if (e.op == "/") {
      if (y == 0) return Val{};
      z = x / y;
    } else if (e.op == "%") {
      if (y == 0) return Val{};
      z = std::fmod(x, y);
    }
    if (!std::isfinite(z)) return Val{};
    return Val::Own(Node::Number(z));
  }

  const Node& root_;
  int64_t work_ = 0;
};

}  // namespace

Result<Selection> Select(std::string_view path, const Node& root) {
  PathParser parser(path);
  VORN_ASSIGN_OR_RETURN(auto steps, parser.Whole());
  Evaluator ev(root);
  return ev.Run(steps, root);
}

size_t CountNodes(const Node& n, size_t limit) {
  size_t count = 1;
  std::vector<const Node*> stack = {&n};
  while (!stack.empty() && count <= limit) {
    const Node* cur = stack.back();
    stack.pop_back();
    for (const Node& c : cur->items()) stack.push_back(&c);
    for (const Member& m : cur->members()) stack.push_back(&m.value);
    count += cur->items().size() + cur->members().size();
  }
  return count;
}

Result<Node> Evaluate(std::string_view path, const Node& root) {
  VORN_ASSIGN_OR_RETURN(Selection sel, Select(path, root));
  if (!sel.multiple) return *sel.nodes[0];
  size_t copied = 0;
  for (const Node* n : sel.nodes) {
    copied += CountNodes(*n, kMaxSelected);
    if (copied > kMaxSelected) return Fail(PathError("too many nodes selected"));
  }
  std::vector<Node> items;
  items.reserve(sel.nodes.size());
  for (const Node* n : sel.nodes) items.push_back(*n);
  return Node::Array(std::move(items));
}

}  // namespace vorn::jsonpath
