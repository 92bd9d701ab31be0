#include <algorithm>
#include <cctype>

#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::http {

bool CaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Headers::Get(std::string_view name) const {
  auto it = map_.find(std::string(name));
  return it == map_.end() ? std::string() : it->second;
}

bool Headers::Has(std::string_view name) const { return map_.count(std::string(name)) > 0; }

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  auto [b, e] = map_.equal_range(std::string(name));
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

void Headers::Set(std::string_view name, std::string value) {
  Del(name);
  map_.emplace(std::string(name), std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  map_.emplace(std::string(name), std::move(value));
}

void Headers::Del(std::string_view name) { map_.erase(std::string(name)); }

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> Unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
        std::string bad(s.substr(i, std::min<size_t>(3, s.size() - i)));
        return Fail("invalid URL escape " + Quote(bad));
      }
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, false); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, true); }

QueryValues QueryValues::Parse(std::string_view raw) {
  QueryValues q;
  size_t pos = 0;
  while (pos <= raw.size()) {
    size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) amp = raw.size();
    std::string_view part = raw.substr(pos, amp - pos);
    pos = amp + 1;
    // A part that holds ";" or a bad escape is dropped, as the usual query parsers do.
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    size_t eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    auto key = QueryUnescape(k);
    auto value = QueryUnescape(v);
    if (!key || !value) continue;
    q.items_.emplace_back(std::move(*key), std::move(*value));
  }
  return q;
}

std::optional<std::string> QueryValues::Get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> QueryValues::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

bool QueryValues::Has(std::string_view name) const { return Get(name).has_value(); }

Error HttpError(int status, std::string message) { return Error::WithCode(status, std::move(message)); }

Context::Context(Request req, std::string route_path)
    : req_(std::move(req)), route_path_(std::move(route_path)), start_(std::chrono::steady_clock::now()) {}

std::string Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

const QueryValues& Context::Query() const {
  if (!query_) query_ = QueryValues::Parse(req_.raw_query);
  return *query_;
}

std::optional<std::string> Context::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Status Context::WriteHeader(int status) {
  if (resp_.committed) return {};
  resp_.status = status;
  resp_.committed = true;
  return {};
}

Status Context::Blob(int status, std::string_view content_type, std::string_view data) {
  if (resp_.committed) return {};
  resp_.headers.Set("Content-Type", std::string(content_type));
  resp_.body.assign(data);
  return WriteHeader(status);
}

Status Context::JSON(int status, std::string_view json_text) {
  std::string body;
  if (Query().Has("pretty")) {
    body = IndentJSON(json_text);
  } else {
    body.assign(json_text);
  }
  body.push_back('\n');
  return Blob(status, "application/json", body);
}

Status Context::TakeJSON(int status, std::string json_text) {
  if (resp_.committed) return {};
  if (Query().Has("pretty")) return JSON(status, json_text);
  json_text.push_back('\n');
  resp_.headers.Set("Content-Type", "application/json");
  resp_.body = std::move(json_text);
  return WriteHeader(status);
}

Status Context::String(int status, std::string_view text) {
  return Blob(status, "text/plain; charset=UTF-8", text);
}

Status Context::NoContent(int status) { return WriteHeader(status); }

namespace {

// Where an indented text goes: its bytes, or only their count up to a limit.
struct IndentCount {
  size_t bytes = 0;
  size_t limit;
  void push_back(char) { ++bytes; }
  void append(size_t n, char) { bytes += n; }
  void append(std::string_view t) { bytes += t.size(); }
  bool Over() const { return bytes > limit; }
};
struct IndentText {
  std::string& out;
  void push_back(char c) { out.push_back(c); }
  void append(size_t n, char c) { out.append(n, c); }
  void append(std::string_view t) { out.append(t); }
  bool Over() const { return false; }
};

template <class Out>
void Indent(std::string_view in, Out& out) {
  int depth = 0;
  bool in_string = false;
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  for (size_t i = 0; i < in.size() && !out.Over(); ++i) {
    char c = in[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < in.size()) {
        out.push_back(in[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[': {
        // Empty objects and arrays stay on one line.
        size_t j = i + 1;
        while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j]))) ++j;
        if (j < in.size() && (in[j] == '}' || in[j] == ']')) {
          out.push_back(c);
          out.push_back(in[j]);
          i = j;
          break;
        }
        out.push_back(c);
        newline(++depth);
        break;
      }
      case '}':
      case ']':
        newline(--depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(depth);
        break;
      case ':':
        out.append(": ");
        break;
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

size_t IndentLimit(size_t compact) {
  return compact + std::max(2 * compact, kMaxIndentGrowth);
}

std::string IndentJSON(std::string_view in) {
  // Counted first: the blanks grow with the square of the nesting, so a small text nested deep
  // would indent to gigabytes.
  IndentCount count{.limit = IndentLimit(in.size())};
  Indent(in, count);
  if (count.Over()) return std::string(in);
  std::string out;
  out.reserve(count.bytes);
  IndentText text{out};
  Indent(in, text);
  return out;
}

// ---- Router ----

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literal;
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> any;
  struct Route {
    HandlerFunc handler;
    std::string pattern;
    std::vector<std::string> param_names;
  };
  std::map<std::string, Route, std::less<>> routes;  // by method
};

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  size_t pos = 0;
  while (true) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(pos));
      break;
    }
    out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

void Router::Add(std::string_view method, std::string_view pattern, HandlerFunc handler) {
  Node* node = root_.get();
  std::vector<std::string> names;
  auto segments = SplitPath(pattern);
  for (size_t i = 0; i < segments.size(); ++i) {
    std::string_view seg = segments[i];
    if (seg == "*" && i + 1 == segments.size()) {
      if (!node->any) node->any = std::make_unique<Node>();
      node = node->any.get();
      names.emplace_back("*");
    } else if (!seg.empty() && seg.front() == ':') {
      if (!node->param) node->param = std::make_unique<Node>();
      node = node->param.get();
      names.emplace_back(seg.substr(1));
    } else {
      auto it = node->literal.find(seg);
      if (it == node->literal.end()) {
        it = node->literal.emplace(std::string(seg), std::make_unique<Node>()).first;
      }
      node = it->second.get();
    }
  }
  auto [it, inserted] = node->routes.insert_or_assign(
      std::string(method), Node::Route{std::move(handler), std::string(pattern), std::move(names)});
  if (inserted) ++size_;
}

size_t Router::Size() const { return size_; }

namespace {

struct Walk {
  std::string_view method;
  const std::vector<std::string_view>& segs;
  std::vector<std::string_view> values;
  const void* other_method = nullptr;  // a node that matched the path for other methods
};

template <class NodeT>
const typename NodeT::Route* FindIn(const NodeT* node, size_t i, Walk& w) {
  if (i == w.segs.size()) {
    auto it = node->routes.find(w.method);
    if (it != node->routes.end()) return &it->second;
    if (!node->routes.empty() && !w.other_method) w.other_method = node;
    // A "*" child matches an empty rest as well.
    if (node->any) {
      w.values.emplace_back();
      auto it2 = node->any->routes.find(w.method);
      if (it2 != node->any->routes.end()) return &it2->second;
      if (!node->any->routes.empty() && !w.other_method) w.other_method = node->any.get();
      w.values.pop_back();
    }
    return nullptr;
  }
  std::string_view seg = w.segs[i];
  auto lit = node->literal.find(seg);
  if (lit != node->literal.end()) {
    if (auto* r = FindIn(lit->second.get(), i + 1, w)) return r;
  }
  // The rest of the path from this segment on, slashes included.
  const char* begin = seg.data();
  const auto& last = w.segs.back();
  std::string_view rest(begin, static_cast<size_t>(last.data() + last.size() - begin));
  if (node->param && !seg.empty()) {
    const auto* p = node->param.get();
    if (p->literal.empty() && !p->param && !p->any && i + 1 < w.segs.size()) {
      // No route continues below this parameter: it takes the whole rest of the path.
      w.values.push_back(rest);
      auto it = p->routes.find(w.method);
      if (it != p->routes.end()) return &it->second;
      if (!p->routes.empty() && !w.other_method) w.other_method = p;
      w.values.pop_back();
    } else {
      w.values.push_back(seg);
      if (auto* r = FindIn(p, i + 1, w)) return r;
      w.values.pop_back();
    }
  }
  if (node->any) {
    auto it = node->any->routes.find(w.method);
    if (it != node->any->routes.end()) {
      w.values.push_back(rest);
      return &it->second;
    }
    if (!node->any->routes.empty() && !w.other_method) w.other_method = node->any.get();
  }
  return nullptr;
}

}  // namespace

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  Match m;
  auto segs = SplitPath(path);
  Walk w{method, segs, {}, nullptr};
  const Node::Route* r = FindIn(root_.get(), 0, w);
  if (!r) {
    m.method_not_allowed = w.other_method != nullptr;
    return m;
  }
  m.handler = r->handler;
  m.pattern = r->pattern;
  for (size_t i = 0; i < r->param_names.size() && i < w.values.size(); ++i) {
    auto decoded = PathUnescape(w.values[i]);
    m.params.emplace_back(r->param_names[i], decoded ? *decoded : std::string(w.values[i]));
  }
  return m;
}

// ---- App ----

App::App() : error_handler_(DefaultErrorHandler) {}

void App::Serve(Context& ctx) const {
  Router::Match m = router_.Find(ctx.Req().method, ctx.Req().path);
  HandlerFunc h;
  if (m.handler) {
    ctx.SetRoutePath(m.pattern);
    ctx.SetParams(std::move(m.params));
    h = m.handler;
  } else if (m.method_not_allowed) {
    h = [](Context&) -> Status { return Fail(HttpError(405, "Method Not Allowed")); };
  } else {
    h = [](Context&) -> Status { return Fail(HttpError(404, "Not Found")); };
  }
  for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) h = (*it)(std::move(h));
  Status st = h(ctx);
  if (!st) error_handler_(st.error(), ctx);
}

void DefaultErrorHandler(const Error& err, Context& ctx) {
  if (ctx.Committed()) return;
  std::string body = "{\"message\":";
  json::AppendQuoted(body, err.Text());
  body.push_back('}');
  (void)ctx.JSON(400, body);
}

}  // namespace vorn::http
