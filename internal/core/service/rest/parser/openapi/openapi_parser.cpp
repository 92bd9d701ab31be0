#include "internal/core/service/rest/parser/openapi/openapi_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/parser/openapi/swagger.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/yamljson/yaml_json.hpp"

namespace vorn::core::rest::parser {
namespace {

using json::Value;

constexpr std::string_view kMethods[] = {"get",     "put",  "post",  "delete",
                                         "options", "head", "patch", "trace"};
// $ref chains longer than this are refused (they loop).
constexpr int kMaxRefHops = 32;
constexpr int kMaxExampleLevel = 3;
// A generated example stops growing at this size, and all of one document's at the second: a
// small document whose schemas fan out through references would otherwise make bodies of
// millions of members.
constexpr size_t kMaxExampleBytes = 64u << 10;
constexpr size_t kMaxDocumentExampleBytes = 16u << 20;
// The examples one import takes as the document gives them stop at this size in all.
constexpr size_t kMaxGivenExampleBytes = 32u << 20;

void Put(Value& obj, std::string key, Value v) {
  obj.object().push_back({std::move(key), std::move(v)});
}

// Export ----------------------------------------------------------------------------------------

// scheme://host[:port] of a URL with a scheme and a host (no user information), else nothing.
std::optional<std::string> ServerOf(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  if (!u || u->scheme().empty() || !u->has_authority() || u->encoded_host().empty()) {
    return std::nullopt;
  }
  std::string out = std::string(u->scheme()) + "://" + std::string(u->encoded_host_and_port());
  return out;
}

// A server of the document: its URL template and the defaults of its variables.
struct Server {
  std::string url;
  std::vector<std::string> variables;  // each "{name}" of the URL, once
  bool operator==(const Server& o) const { return url == o.url; }
};

// The stored URL's own variables "{{name}}" as template expressions "{name}", its own
// expressions "{name}" kept and every other brace escaped; `names` gets each variable's name
// once, in order.
std::string TemplateOfVariables(std::string_view text, std::vector<std::string>* names) {
  // A name a template can hold: not empty, without braces or slashes.
  auto usable = [](std::string_view name) {
    return !name.empty() && name.find_first_of("{}/") == std::string_view::npos;
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 2) == "{{") {
      size_t close = text.find("}}", i + 2);
      std::string_view name =
          close == std::string_view::npos ? "" : text::TrimSpace(text.substr(i + 2, close - i - 2));
      if (usable(name)) {
        out += "{" + std::string(name) + "}";
        if (names && std::find(names->begin(), names->end(), name) == names->end()) {
          names->push_back(std::string(name));
        }
        i = close + 2;
        continue;
      }
    } else if (text[i] == '{') {
      // An expression the stored URL already writes as one ("/users/{id}") stays one.
      size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos && usable(text.substr(i + 1, close - i - 1))) {
        out.append(text.substr(i, close - i + 1));
        i = close + 1;
        continue;
      }
    }
    // Any other brace is no template: escaped, so the path stays a valid one.
    if (text[i] == '{' || text[i] == '}') {
      out += text[i] == '{' ? "%7B" : "%7D";
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}

// A stored URL split into where it is sent (a server, when it names one) and its path, query
// and fragment. A URL led by a variable ("{{baseUrl}}/auth/login") has that variable as its
// server: "{baseUrl}" with the default "{{baseUrl}}", which an import puts back.
struct SplitURL {
  std::optional<Server> server;
  std::string path;   // begins with "/", no query or fragment
  std::string query;  // without the "?"
};

SplitURL Split(const std::string& url) {
  SplitURL out;
  std::string rest = url;
  if (size_t h = rest.find('#'); h != std::string::npos) rest.resize(h);
  std::string origin;
  if (size_t sep = rest.find("://");
      sep != std::string::npos && rest.rfind('?', sep) == std::string::npos) {
    size_t slash = rest.find_first_of("/?", sep + 3);
    origin = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  } else if (rest.rfind("{{", 0) == 0) {
    size_t slash = rest.find_first_of("/?");
    origin = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  if (!origin.empty()) {
    if (origin.find("{{") == std::string::npos) {
      if (auto s = ServerOf(origin)) out.server = Server{*s, {}};
    } else {
      Server s;
      s.url = TemplateOfVariables(origin, &s.variables);
      out.server = std::move(s);
    }
  }
  if (size_t q = rest.find('?'); q != std::string::npos) {
    out.query = rest.substr(q + 1);
    rest.resize(q);
  }
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  out.path = std::move(rest);
  return out;
}

Value ServerValue(const Server& s) {
  Value server = Value::MakeObject();
  Put(server, "url", Value::String(s.url));
  if (!s.variables.empty()) {
    Value vars = Value::MakeObject();
    for (const auto& name : s.variables) {
      Value v = Value::MakeObject();
      Put(v, "default", Value::String("{{" + name + "}}"));
      Put(v, "description", Value::String("The collection's variable " + name));
      Put(vars, name, std::move(v));
    }
    Put(server, "variables", std::move(vars));
  }
  return server;
}

// The names of the path's template expressions "{name}", in order, each once.
std::vector<std::string> TemplateNames(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = path.find('{', i)) != std::string_view::npos) {
    size_t end = path.find_first_of("{}", i + 1);
    if (end == std::string_view::npos) break;
    if (path[end] == '{') {
      i = end;
      continue;
    }
    std::string name(path.substr(i + 1, end - i - 1));
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    i = end + 1;
  }
  return out;
}

// The path with every template expression emptied: /users/{id} and /users/{userId} are one.
std::string PathShape(std::string_view path) {
  std::string out;
  bool in = false;
  for (char c : path) {
    if (c == '{') {
      in = true;
      out += "{}";
    } else if (c == '}' && in) {
      in = false;
    } else if (!in) {
      out += c;
    }
  }
  return out;
}

// A stored list column read as its records; none when it is blank or does not read.
template <class T>
std::vector<T> ListColumn(const std::string& text, std::string_view type) {
  std::optional<std::vector<T>> out;
  if (text.empty() || !DecodeColumn(text, out, type) || !out) return {};
  return *out;
}

// One query or header parameter of an operation: its value as the example, "required" for a
// header that is sent, "x-vorn-enabled" false for an entry that is not.
Value ParameterValue(std::string_view in, const std::string& name, const std::string& value,
                     const std::string& description, bool enabled) {
  Value p = Value::MakeObject();
  Put(p, "name", Value::String(name));
  Put(p, "in", Value::String(std::string(in)));
  if (!description.empty()) Put(p, "description", Value::String(description));
  Put(p, "required", Value::Bool(in == "header" && enabled));
  Value schema = Value::MakeObject();
  Put(schema, "type", Value::String("string"));
  Put(p, "schema", std::move(schema));
  Put(p, "example", Value::String(value));
  if (!enabled) Put(p, "x-vorn-enabled", Value::Bool(false));
  return p;
}

// The query parameters of a request (those of its URL, then its rows that the URL does not
// hold) and its headers, each name once (the first entry of a name is the one described).
Value ExportParameters(const model::rest::RequestEntity& row, const std::string& query) {
  Value out = Value::MakeArray();
  std::vector<std::string> seen;
  auto add = [&](std::string_view in, const std::string& name, const std::string& value,
                 const std::string& description, bool enabled) {
    std::string key = std::string(in) + ":" + (in == "header" ? text::AsciiLower(name) : name);
    if (name.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    out.array().push_back(ParameterValue(in, name, value, description, enabled));
  };
  std::vector<std::pair<std::string, std::string>> in_url;
  for (size_t at = 0; at <= query.size();) {
    size_t amp = std::min(query.find('&', at), query.size());
    std::string_view pair = std::string_view(query).substr(at, amp - at);
    at = amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    in_url.emplace_back(QueryUnescape(pair.substr(0, eq)),
                        eq == std::string_view::npos ? "" : QueryUnescape(pair.substr(eq + 1)));
  }
  for (const auto& [k, v] : in_url) add("query", k, v, "", true);
  for (const auto& q : ListColumn<models::HttpParam>(row.http_params, "[]models.HttpParam")) {
    add("query", q.key.value_or(""), q.value.value_or(""), q.description.value_or(""),
        q.enabled.value_or(true));
  }
  for (const auto& h : ListColumn<models::HttpHeader>(row.headers, "[]models.HttpHeader")) {
    add("header", h.key.value_or(""), h.value.value_or(""), h.description.value_or(""),
        h.enabled.value_or(true));
  }
  return out;
}

// The media type the request's Content-Type header names, else `fallback`.
std::string MediaTypeOf(const model::rest::RequestEntity& row, std::string_view fallback) {
  for (const auto& h : ListColumn<models::HttpHeader>(row.headers, "[]models.HttpHeader")) {
    if (text::AsciiLower(h.key.value_or("")) != "content-type" || !h.enabled.value_or(true)) {
      continue;
    }
    std::string value = h.value.value_or("");
    value.resize(std::min(value.size(), value.find(';')));
    value = std::string(text::TrimSpace(value));
    if (value.find('/') != std::string::npos && value.find("{{") == std::string::npos) {
      return value;
    }
  }
  return std::string(fallback);
}

Value TypedSchema(std::string_view type, std::string_view format = {}) {
  Value schema = Value::MakeObject();
  Put(schema, "type", Value::String(std::string(type)));
  if (!format.empty()) Put(schema, "format", Value::String(std::string(format)));
  return schema;
}

// The request's body as the operation's request body, its content as the example: a raw text
// under its media type, form fields as an object, a file's bytes in base64.
std::optional<Value> ExportBody(const model::rest::RequestEntity& row) {
  std::optional<models::HttpBody> body;
  if (row.body.empty() || !DecodeColumn(row.body, body, "models.HttpBody") || !body) {
    return std::nullopt;
  }
  const std::string type = body->type.str();
  std::string media_type;
  Value media = Value::MakeObject();
  if (type == "RAW") {
    auto raw = body->AsRawHttpBody();
    if (!raw) return std::nullopt;
    media_type = MediaTypeOf(row, "application/json");
    Put(media, "schema", TypedSchema("string"));
    Put(media, "example", Value::String(raw->content.value_or("")));
  } else if (type == "FORM_URLENCODED" || type == "FORM_DATA") {
    media_type = type == "FORM_DATA" ? "multipart/form-data" : "application/x-www-form-urlencoded";
    Value props = Value::MakeObject();
    Value example = Value::MakeObject();
    auto field = [&](const std::string& key, Value schema, const std::string& description,
                     Value value, std::optional<bool> enabled) {
      if (key.empty() || props.Find(key) != nullptr) return;
      if (!description.empty()) Put(schema, "description", Value::String(description));
      if (!enabled.value_or(true)) Put(schema, "x-vorn-enabled", Value::Bool(false));
      Put(props, key, std::move(schema));
      Put(example, key, std::move(value));
    };
    if (type == "FORM_URLENCODED") {
      auto form = body->AsFormURLEncodedHttpBody();
      if (!form) return std::nullopt;
      for (const auto& p : form->params.value_or(std::vector<models::HttpParam>{})) {
        field(p.key.value_or(""), TypedSchema("string"), p.description.value_or(""),
              Value::String(p.value.value_or("")), p.enabled);
      }
    } else {
      auto form = body->AsFormDataHttpBody();
      if (!form) return std::nullopt;
      for (const auto& d : form->data.value_or(std::vector<models::FormData>{})) {
        if (auto file = d.AsFileFormData(); file && d.type.str() == "FILE") {
          std::string name = file->value ? file->value->file_name.value_or("") : "";
          field(file->key.value_or(""), TypedSchema("string", "binary"),
                file->description.value_or(""), Value::String(name), file->enabled);
        } else if (auto text = d.AsTextFormData()) {
          field(text->key.value_or(""), TypedSchema("string"), text->description.value_or(""),
                Value::String(text->value.value_or("")), text->enabled);
        }
      }
    }
    Value schema = TypedSchema("object");
    Put(schema, "properties", std::move(props));
    Put(media, "schema", std::move(schema));
    Put(media, "example", std::move(example));
  } else if (type == "FILE") {
    auto file = body->AsBinaryHttpBody();
    if (!file) return std::nullopt;
    media_type = "application/octet-stream";
    std::string bytes = file->file && file->file->bytes ? file->file->bytes->data : "";
    Put(media, "schema", TypedSchema("string", "byte"));
    Put(media, "example", Value::String(json::EncodeBase64(bytes)));
  } else {
    return std::nullopt;
  }
  Value content = Value::MakeObject();
  Put(content, media_type, std::move(media));
  Value rb = Value::MakeObject();
  Put(rb, "content", std::move(content));
  return rb;
}

// The operation's further requests of the same method and path, each an operation of its own.
constexpr std::string_view kMoreRequests = "x-vorn-more-requests";

// The security schemes an export names: HTTP Basic and Bearer authorizations.
constexpr std::string_view kBasicScheme = "basicAuth";
constexpr std::string_view kBearerScheme = "bearerAuth";

Value SecurityScheme(std::string_view name) {
  Value scheme = Value::MakeObject();
  Put(scheme, "type", Value::String("http"));
  Put(scheme, "scheme", Value::String(name == kBasicScheme ? "basic" : "bearer"));
  return scheme;
}

// The operation's security requirements as its authorization says them: a Basic or Bearer
// scheme, none at all for no authorization; nothing for kinds OpenAPI cannot say (an AWS
// signature) or a request without a stored authorization.
std::optional<Value> ExportSecurity(const model::rest::RequestEntity& row) {
  if (row.authorization.empty()) return std::nullopt;
  auto decoded = DecodeAuthorizationColumn(row.authorization);
  if (!decoded || !*decoded) return std::nullopt;
  const std::string type = (*decoded)->type.str();
  Value list = Value::MakeArray();
  if (type == "NO_AUTH") return list;
  if (type != "BASIC" && type != "BEARER") return std::nullopt;
  Value requirement = Value::MakeObject();
  Put(requirement, std::string(type == "BASIC" ? kBasicScheme : kBearerScheme), Value::MakeArray());
  list.array().push_back(std::move(requirement));
  return list;
}

// Import ----------------------------------------------------------------------------------------

std::string Unescape(std::string_view token) {
  std::string pct;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '%' && i + 2 < token.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(token[i + 1]), lo = hex(token[i + 2]);
      if (hi >= 0 && lo >= 0) {
        pct += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    pct += token[i];
  }
  std::string out;
  for (size_t i = 0; i < pct.size(); ++i) {
    if (pct[i] == '~' && i + 1 < pct.size() && (pct[i + 1] == '0' || pct[i + 1] == '1')) {
      out += pct[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += pct[i];
    }
  }
  return out;
}

std::string LastSegment(std::string_view ref) {
  size_t at = ref.rfind('/');
  return std::string(at == std::string_view::npos ? ref : ref.substr(at + 1));
}

std::string_view TypeWord(const Value& v) {
  switch (v.kind()) {
    case json::Kind::kObject:
      return "an object";
    case json::Kind::kArray:
      return "a list";
    case json::Kind::kString:
      return "a text";
    case json::Kind::kNumber:
      return "a number";
    case json::Kind::kBool:
      return "a boolean";
    default:
      return "null";
  }
}

class Document {
 public:
  explicit Document(Value root) : root_(std::move(root)) {}
  const Value& root() const { return root_; }

  // The value a "#/..." pointer names.
  Result<const Value*> Pointer(std::string_view ref) const {
    if (ref.empty() || ref[0] != '#') {
      return Fail(Error(fmt::format("openapi: external reference {} is not supported",
                                    json::Serialize(Value::String(std::string(ref))))));
    }
    const Value* at = &root_;
    std::string_view rest = ref.substr(1);
    auto missing = [&] {
      return Fail(Error(fmt::format("openapi: unresolvable reference {}",
                                    json::Serialize(Value::String(std::string(ref))))));
    };
    if (!rest.empty() && rest[0] != '/') return missing();
    while (!rest.empty()) {
      rest.remove_prefix(1);
      size_t next = rest.find('/');
      std::string token = Unescape(rest.substr(0, next));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      if (at->is_object()) {
        at = at->Find(token);
      } else if (at->is_array()) {
        size_t idx = 0;
        auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), idx);
        if (ec != std::errc() || p != token.data() + token.size() || idx >= at->array().size()) {
          return missing();
        }
        at = &at->array()[idx];
      } else {
        at = nullptr;
      }
      if (at == nullptr) return missing();
    }
    return at;
  }

  // The value with every "$ref" followed.
  Result<const Value*> Resolve(const Value& v) const {
    const Value* at = &v;
    for (int hop = 0; hop <= kMaxRefHops; ++hop) {
      const Value* ref = at->is_object() ? at->Find("$ref") : nullptr;
      if (ref == nullptr || !ref->is_string()) return at;
      VORN_ASSIGN_OR_RETURN(at, Pointer(ref->text()));
    }
    return Fail(Error(
        fmt::format("openapi: references loop through {}", json::Serialize(*v.Find("$ref")))));
  }

  // Every reference of the document resolves.
  Status CheckReferences() const {
    std::vector<const Value*> stack{&root_};
    while (!stack.empty()) {
      const Value* v = stack.back();
      stack.pop_back();
      if (v->is_object()) {
        if (const Value* ref = v->Find("$ref"); ref && ref->is_string()) VORN_TRY(Resolve(*v));
        for (const auto& m : v->object()) stack.push_back(&m.value);
      } else if (v->is_array()) {
        for (const auto& item : v->array()) stack.push_back(&item);
      }
    }
    return {};
  }

  const Value* ComponentSchema(const std::string& name) const {
    const Value* c = root_.Find("components");
    const Value* s = c && c->is_object() ? c->Find("schemas") : nullptr;
    return s && s->is_object() ? s->Find(name) : nullptr;
  }

 private:
  Value root_;
};

// Members that must be objects or lists where present.
Status Expect(const Value* v, json::Kind kind, std::string_view where) {
  if (v == nullptr || v->is_null() || v->kind() == kind) return {};
  return Fail(
      Error(fmt::format("openapi: {} must be {}, not {}", where,
                        kind == json::Kind::kObject ? "an object" : "a list", TypeWord(*v))));
}

std::string TextOf(const Value* v) { return v && v->is_string() ? v->text() : std::string(); }

// The one type of a schema ("type": "x" or ["x"]), else "".
std::string OneType(const Value* schema) {
  if (!schema || !schema->is_object()) return "";
  const Value* t = schema->Find("type");
  if (!t) return "";
  if (t->is_string()) return t->text();
  if (t->is_array() && t->array().size() == 1 && t->array()[0].is_string()) {
    return t->array()[0].text();
  }
  return "";
}

bool HasType(const Value* schema) {
  const Value* t = schema && schema->is_object() ? schema->Find("type") : nullptr;
  return t && !(t->is_array() && t->array().empty()) && !t->is_null();
}

std::string FormatSample(const Value* schema) {
  std::string format = schema && schema->is_object() ? TextOf(schema->Find("format")) : "";
  if (format == "uri" || format == "url") return std::string(kSampleURL);
  if (format == "uuid") return std::string(kSampleUUID);
  if (format == "email") return std::string(kSampleEmail);
  if (format == "date-time") return std::string(kSampleDateTime);
  return "string";
}

std::string SimpleExample(const Value* schema) {
  if (!schema || !HasType(schema)) return "string";
  std::string t = OneType(schema);
  if (t == "integer" || t == "number") return "0";
  if (t == "boolean") return "true";
  if (t == "object") return "{}";
  if (t == "array") return "[]";
  return "string";
}

Value EnumValue(const Value& v) {
  switch (v.kind()) {
    case json::Kind::kBool:
    case json::Kind::kString:
      return v;
    case json::Kind::kNumber: {
      double d = std::strtod(v.text().c_str(), nullptr);
      if (!std::isfinite(d)) return Value::Int(0);
      d = std::trunc(d);
      if (d >= 9.2e18) return Value::Int(INT64_MAX);
      if (d <= -9.2e18) return Value::Int(INT64_MIN);
      return Value::Int(static_cast<int64_t>(d));
    }
    default:
      return Value::String(json::Serialize(v));
  }
}

// The size of a value as JSON text, roughly, counted up to `limit` (past it, more than `limit`).
size_t ApproxBytes(const Value& v, size_t limit) {
  size_t total = 0;
  std::vector<const Value*> stack{&v};
  while (!stack.empty() && total <= limit) {
    const Value* at = stack.back();
    stack.pop_back();
    total += 2;
    if (at->is_object()) {
      for (const auto& m : at->object()) {
        total += m.key.size() + 4;
        stack.push_back(&m.value);
      }
    } else if (at->is_array()) {
      for (const auto& item : at->array()) stack.push_back(&item);
    } else if (at->is_string() || at->is_number()) {
      total += at->text().size();
    } else {
      total += 3;
    }
  }
  return total;
}

// What the examples generated from one document's schemas may still take, in bytes.
struct ExampleBudget {
  size_t left = kMaxDocumentExampleBytes;
};

class Examples {
 public:
  Examples(const Document& doc, ExampleBudget& budget)
      : doc_(doc), budget_(budget), left_(std::min(kMaxExampleBytes, budget.left)) {}
  ~Examples() { budget_.left -= std::min(budget_.left, taken_); }
  Examples(const Examples&) = delete;
  Examples& operator=(const Examples&) = delete;

  // Whether a member was left out for the size.
  bool cut() const { return cut_; }
  size_t limit() const { return std::min(kMaxExampleBytes, budget_.left); }

  // The example object of a schema reference at a level; `named` says whether the reference's
  // own "$ref" names it for the cycle guard (array items are built from their schema only).
  Value Object(const Value* ref, int level, bool named = true) {
    if (level > kMaxExampleLevel || ref == nullptr || cut_) return Value::MakeObject();
    const Value* schema = SchemaOf(*ref);
    if (schema == nullptr) return Value::MakeObject();
    std::string name = named ? RefName(*ref) : "";
    if (name.empty()) name = TextOf(schema->is_object() ? schema->Find("x-go-name") : nullptr);
    if (!name.empty()) {
      if (building_.count(name)) return Value::MakeObject();
      building_.insert(name);
    }
    Value out = Value::MakeObject();
    const Value* props = schema->is_object() ? schema->Find("properties") : nullptr;
    if (props && props->is_object()) {
      for (const auto& m : props->object()) {
        auto ps = doc_.Resolve(m.value);
        if (!ps || !*ps || !(*ps)->is_object()) continue;
        const Value* p = *ps;
        const Value* enums = p->Find("enum");
        const Value* given = p->Find("example");
        if (!given) given = p->Find("default");
        if (!Take(m.key.size() + 16 + (given ? ApproxBytes(*given, left_) : 0))) break;
        if (given) {
          out.Set(m.key, *given);
        } else if (enums && enums->is_array() && !enums->array().empty()) {
          out.Set(m.key, EnumValue(enums->array()[0]));
        } else {
          out.Set(m.key, ForType(&m.value, level + 1));
        }
        if (cut_) break;
      }
    }
    if (!name.empty()) building_.erase(name);
    return out;
  }

 private:
  Value ForType(const Value* ref, int level) {
    const Value* schema = ref ? SchemaOf(*ref) : nullptr;
    if (schema == nullptr) return Value::String("string");
    std::string t = OneType(schema);
    if (t == "string") return Value::String(FormatSample(schema));
    if (t == "integer" || t == "number") return Value::Int(0);
    if (t == "boolean") return Value::Bool(false);
    if (t == "array") {
      const Value* items = schema->Find("items");
      Value list = Value::MakeArray();
      if (items && items->is_object()) {
        auto resolved = doc_.Resolve(*items);
        if (resolved && *resolved) list.array().push_back(Object(*resolved, level + 1, false));
      }
      return list;
    }
    if (t == "object") return Object(ref, level);
    return Value::String("unknown_type");
  }

  // A "$ref" is looked up by its last segment among the component schemas first.
  const Value* SchemaOf(const Value& ref) {
    const Value* r = ref.is_object() ? ref.Find("$ref") : nullptr;
    if (r && r->is_string()) {
      if (const Value* c = doc_.ComponentSchema(LastSegment(r->text()))) {
        auto resolved = doc_.Resolve(*c);
        return resolved ? *resolved : nullptr;
      }
    }
    auto resolved = doc_.Resolve(ref);
    return resolved ? *resolved : nullptr;
  }
  static std::string RefName(const Value& ref) {
    const Value* r = ref.is_object() ? ref.Find("$ref") : nullptr;
    return r && r->is_string() ? LastSegment(r->text()) : "";
  }
  // Counts a member of `bytes` against what is left; false (and the example cut) past it.
  bool Take(size_t bytes) {
    if (bytes > left_ - taken_) {
      cut_ = true;
      return false;
    }
    taken_ += bytes;
    return true;
  }

  const Document& doc_;
  ExampleBudget& budget_;
  const size_t left_;
  size_t taken_ = 0;
  bool cut_ = false;
  std::set<std::string> building_;
};

Result<Value> ReadDocument(std::string_view content) {
  std::string_view trimmed = text::TrimSpace(content);
  if (!trimmed.empty() && (trimmed[0] == '{' || trimmed[0] == '[')) {
    auto v = json::Parse(content);
    if (v) return v;
    if (!yamljson::Read(content)) return FailWrap("openapi", v.error());
  }
  auto v = yamljson::Read(content);
  if (!v) return FailWrap("openapi", v.error());
  return v;
}

// The example a parameter or a media type gives ("example", else the first of "examples", else
// the schema's "example"), or nothing.
const Value* ExampleOf(const Document& doc, const Value& holder, const Value* schema) {
  if (const Value* e = holder.Find("example"); e && !e->is_null()) return e;
  if (const Value* list = holder.Find("examples"); list && list->is_object()) {
    for (const auto& m : list->object()) {
      auto ex = doc.Resolve(m.value);
      if (ex && *ex && (*ex)->is_object()) {
        if (const Value* v = (*ex)->Find("value"); v && !v->is_null()) return v;
      }
    }
  }
  if (schema && schema->is_object()) {
    if (const Value* e = schema->Find("example"); e && !e->is_null()) return e;
  }
  return nullptr;
}

// An example as the text a request holds: a text as it is, anything else as JSON.
std::string ExampleText(const Value& v) {
  if (v.is_string()) return v.text();
  if (v.is_number() || v.is_bool()) return json::Serialize(v);
  return json::Serialize(v, json::KeyOrder::kSortedDeep);
}

// URLs that grow past this while their templates are filled are left as they are then (values
// that hold further templates could otherwise multiply the text).
constexpr size_t kMaxFilledURL = 64 * 1024;

// Every "{name}" of `url` replaced by `value` (the value itself is not searched again).
void FillTemplate(std::string& url, const std::string& name, const std::string& value) {
  const std::string needle = "{" + name + "}";
  for (size_t at = url.find(needle); at != std::string::npos && url.size() <= kMaxFilledURL;
       at = url.find(needle, at + value.size())) {
    url.replace(at, needle.size(), value);
  }
}

// A server's URL with each variable replaced by its default.
std::string ServerURL(const Value& server) {
  std::string url = TextOf(server.is_object() ? server.Find("url") : nullptr);
  const Value* vars = server.is_object() ? server.Find("variables") : nullptr;
  if (vars && vars->is_object()) {
    for (const auto& v : vars->object()) {
      if (!v.value.is_object()) continue;
      const Value* def = v.value.Find("default");
      if (!def || !def->is_string()) continue;
      FillTemplate(url, v.key, def->text());
    }
  }
  return url;
}

// The first server of a "servers" list, if it has one.
std::optional<std::string> FirstServer(const Value* servers) {
  if (!servers || !servers->is_array() || servers->array().empty()) return std::nullopt;
  if (!servers->array().front().is_object()) return std::nullopt;
  return ServerURL(servers->array().front());
}

// What one import shares across its operations: the room left for generated examples, and what
// it names as not kept.
struct ImportRun {
  ExampleBudget budget;
  std::vector<models::ImportNotKeptDto> not_kept;

  // An example generated for `where`, and it named when it was cut for its size.
  Value Generated(const Document& doc, const Value* schema_ref, const std::string& where) {
    Examples ex(doc, budget);
    const size_t limit = ex.limit();
    Value out = ex.Object(schema_ref, 0);
    if (ex.cut()) {
      models::ImportNotKeptDto d;
      d.kind = "EXAMPLE";
      d.name = fmt::format("{}: the generated example is cut at {} KiB", where, limit >> 10);
      not_kept.push_back(std::move(d));
    }
    return out;
  }

  // The text of an example the document gives, or "" once the examples one import takes from
  // the document pass kMaxGivenExampleBytes (a reference may repeat one long example in every
  // operation); the first left out is named.
  std::string Given(const Value& example, const std::string& where) {
    const size_t size = ApproxBytes(example, given_left);
    if (size > given_left) {
      if (!given_spent) {
        models::ImportNotKeptDto d;
        d.kind = "EXAMPLE";
        d.name = fmt::format("{}: left out with the examples after it, past {} MiB of examples",
                             where, kMaxGivenExampleBytes >> 20);
        not_kept.push_back(std::move(d));
      }
      given_spent = true;
      return "";
    }
    given_left -= size;
    return ExampleText(example);
  }

  size_t given_left = kMaxGivenExampleBytes;
  bool given_spent = false;
};

// A body of the media types that are forms: its fields from the example object, else from the
// schema's properties with generated values.
struct FormField {
  std::string key, value, description;
  bool file = false;
  bool enabled = true;
};

std::vector<FormField> FormFields(const Document& doc, const Value& media, const Value* schema,
                                  ImportRun& run, const std::string& where) {
  std::vector<FormField> out;
  const Value* props = schema && schema->is_object() ? schema->Find("properties") : nullptr;
  auto described = [&](const std::string& key, FormField f) {
    if (props && props->is_object()) {
      if (const Value* p = props->Find(key)) {
        auto rp = doc.Resolve(*p);
        if (rp && *rp && (*rp)->is_object()) {
          f.description = TextOf((*rp)->Find("description"));
          f.file = TextOf((*rp)->Find("format")) == "binary";
          const Value* enabled = (*rp)->Find("x-vorn-enabled");
          f.enabled = !(enabled && enabled->is_bool() && !enabled->bool_value());
        }
      }
    }
    return f;
  };
  const Value* example = ExampleOf(doc, media, schema);
  if (example && example->is_object()) {
    for (const auto& m : example->object()) {
      out.push_back(described(m.key, FormField{m.key, run.Given(m.value, where), "", false}));
    }
    return out;
  }
  if (props && props->is_object()) {
    Value generated = run.Generated(doc, media.Find("schema"), where);
    for (const auto& m : generated.object()) {
      out.push_back(described(m.key, FormField{m.key, ExampleText(m.value), "", false}));
    }
  }
  return out;
}

Status ImportBody(const Document& doc, const Value& content, models::HttpBody& body, ImportRun& run,
                  const std::string& where) {
  const Value* media = content.Find("application/json");
  std::string type = "application/json";
  if (!media) {
    for (std::string_view form :
         {"application/x-www-form-urlencoded", "multipart/form-data", "application/octet-stream"}) {
      if ((media = content.Find(form))) {
        type = std::string(form);
        break;
      }
    }
  }
  if (!media) {
    media = &content.object().front().value;
    type = content.object().front().key;
  }
  if (!media->is_object()) return {};
  const Value* schema = nullptr;
  if (const Value* s = media->Find("schema")) {
    VORN_ASSIGN_OR_RETURN(schema, doc.Resolve(*s));
  }
  if (type == "application/x-www-form-urlencoded") {
    models::FormURLEncodedHttpBody form;
    form.type = "FORM_URLENCODED";
    form.params.emplace();
    for (auto& f : FormFields(doc, *media, schema, run, where)) {
      models::HttpParam q;
      q.key = f.key;
      q.value = f.value;
      q.enabled = f.enabled;
      if (!f.description.empty()) q.description = f.description;
      form.params->push_back(std::move(q));
    }
    if (body.FromFormURLEncodedHttpBody(form)) body.type = "FORM_URLENCODED";
    return {};
  }
  if (type == "multipart/form-data") {
    models::FormDataHttpBody form;
    form.type = "FORM_DATA";
    form.data.emplace();
    for (auto& f : FormFields(doc, *media, schema, run, where)) {
      models::FormData entry;
      if (f.file) {
        // A file part: named as the example names it; a document carries no file's bytes.
        models::FileFormData d;
        d.type = "FILE";
        d.key = f.key;
        d.enabled = f.enabled;
        if (!f.description.empty()) d.description = f.description;
        models::HttpFile file;
        file.bytes = json::Bytes{""};
        file.file_name = f.value;
        d.value = std::move(file);
        VORN_TRY(entry.FromFileFormData(d));
        entry.type = "FILE";
      } else {
        models::TextFormData d;
        d.type = "TEXT";
        d.key = f.key;
        d.value = f.value;
        d.enabled = f.enabled;
        if (!f.description.empty()) d.description = f.description;
        VORN_TRY(entry.FromTextFormData(d));
        entry.type = "TEXT";
      }
      form.data->push_back(std::move(entry));
    }
    if (body.FromFormDataHttpBody(form)) body.type = "FORM_DATA";
    return {};
  }
  const Value* example = ExampleOf(doc, *media, schema);
  if (type == "application/octet-stream") {
    models::BinaryHttpBody file;
    file.type = "FILE";
    models::HttpFile f;
    f.bytes = json::Bytes{""};
    if (example && example->is_string()) {
      if (auto bytes = json::DecodeBase64(run.Given(*example, where)))
        f.bytes = json::Bytes{*bytes};
    }
    file.file = std::move(f);
    if (body.FromBinaryHttpBody(file)) body.type = "FILE";
    return {};
  }
  models::RawHttpBody raw;
  raw.type = "RAW";
  if (example) {
    raw.content = run.Given(*example, where);
  } else if (schema) {
    // From the reference as written: its name guards against cycles.
    raw.content = json::Serialize(run.Generated(doc, media->Find("schema"), where),
                                  json::KeyOrder::kSortedDeep);
  } else {
    return {};
  }
  if (body.FromRawHttpBody(raw)) body.type = "RAW";
  return {};
}

// The authorization the operation's security requirements (else the document's) name: the
// first scheme of the first requirement, without its secrets (a document holds none). HTTP Basic
// and Bearer schemes are authorizations, an API key an empty header or query parameter of its
// name; no requirement at all is no authorization; other kinds are named as not kept.
Status ImportSecurity(const Document& doc, const Value& op, models::HttpRequestDto& r,
                      ImportRun& run, const std::string& where) {
  const Value* security = op.Find("security");
  if (!security) security = doc.root().Find("security");
  if (!security || !security->is_array()) return {};
  models::HttpAuthorization auth;
  if (security->array().empty()) {
    VORN_TRY(auth.UnmarshalJSON(R"({"type":"NO_AUTH"})"));
    r.authorization = std::move(auth);
    return {};
  }
  const Value& first = security->array().front();
  if (!first.is_object() || first.object().empty()) return {};
  const std::string name = first.object().front().key;
  const Value* c = doc.root().Find("components");
  const Value* schemes = c && c->is_object() ? c->Find("securitySchemes") : nullptr;
  const Value* given = schemes && schemes->is_object() ? schemes->Find(name) : nullptr;
  if (!given) return {};
  VORN_ASSIGN_OR_RETURN(const Value* scheme, doc.Resolve(*given));
  if (!scheme->is_object()) return {};
  const std::string type = TextOf(scheme->Find("type"));
  const std::string in = TextOf(scheme->Find("in"));
  const std::string http = text::AsciiLower(TextOf(scheme->Find("scheme")));
  if (type == "http" && (http == "basic" || http == "bearer")) {
    VORN_TRY(auth.UnmarshalJSON(http == "basic" ? R"({"type":"BASIC","username":"","password":""})"
                                                : R"({"type":"BEARER","token":""})"));
    r.authorization = std::move(auth);
  } else if (type == "apiKey" && in == "header") {
    models::HttpHeader h;
    h.key = TextOf(scheme->Find("name"));
    h.value = "";
    h.enabled = true;
    r.headers->push_back(std::move(h));
  } else if (type == "apiKey" && in == "query") {
    models::HttpParam q;
    q.key = TextOf(scheme->Find("name"));
    q.value = "";
    q.enabled = true;
    r.http_params->push_back(std::move(q));
  } else {
    models::ImportNotKeptDto d;
    d.kind = "AUTHORIZATION";
    d.name = where + ": " + name;
    run.not_kept.push_back(std::move(d));
  }
  return {};
}

// One operation as a request. `path_params` are the path item's parameters, which the
// operation's own of the same name and place replace; `server` leads its URL.
Result<models::HttpRequestDto> ImportOperation(const Document& doc, const std::string& method,
                                               const std::string& path, const Value& op,
                                               const Value* path_params, const std::string& server,
                                               ImportRun& run) {
  std::string where = "paths." + path + "." + method;
  if (!op.is_object()) {
    return Fail(Error(fmt::format("openapi: {} must be an object, not {}", where, TypeWord(op))));
  }
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.method = models::HttpMethod(text::AsciiUpper(method));
  // Named by its id, else its summary, else its method and path.
  r.name = TextOf(op.Find("operationId"));
  if (r.name->empty()) r.name = TextOf(op.Find("summary"));
  if (r.name->empty()) r.name = text::AsciiUpper(method) + " " + path;
  if (std::string folder = TextOf(op.Find("x-vorn-folder")); folder.rfind('/', 0) == 0) {
    r.path = folder;
  }
  // A server that ends with "/" ("/" itself among them) and the path share that slash.
  std::string url = !server.empty() && server.back() == '/' && path.rfind('/', 0) == 0
                        ? server.substr(0, server.size() - 1) + path
                        : server + path;
  r.http_params.emplace();
  r.headers.emplace();
  const Value* params = op.Find("parameters");
  VORN_TRY(Expect(params, json::Kind::kArray, where + ".parameters"));
  // The operation's parameters, then those of its path item that it does not name itself.
  std::vector<const Value*> all;
  std::set<std::pair<std::string, std::string>> named;
  for (const Value* list : {params, path_params}) {
    if (!list || !list->is_array()) continue;
    for (const auto& entry : list->array()) {
      auto resolved = doc.Resolve(entry);
      if (!resolved) return Fail(resolved.error());
      const Value* p = *resolved;
      if (!p->is_object()) continue;
      if (!named.insert({TextOf(p->Find("name")), TextOf(p->Find("in"))}).second) continue;
      all.push_back(p);
    }
  }
  for (const Value* p : all) {
    std::string name = TextOf(p->Find("name"));
    std::string in = TextOf(p->Find("in"));
    std::string description = TextOf(p->Find("description"));
    const Value* schema = nullptr;
    if (const Value* s = p->Find("schema")) {
      auto rs = doc.Resolve(*s);
      if (!rs) return Fail(rs.error());
      schema = *rs;
    }
    const Value* example = ExampleOf(doc, *p, schema);
    const Value* enabled = p->Find("x-vorn-enabled");
    const bool disabled = enabled && enabled->is_bool() && !enabled->bool_value();
    // Without an example, the schema's default or first value stands for one.
    if (!example && schema && schema->is_object()) {
      example = schema->Find("default");
      const Value* values = schema->Find("enum");
      if (!example && values && values->is_array() && !values->array().empty()) {
        example = &values->array().front();
      }
    }
    if (in == "path") {
      FillTemplate(url, name, example ? run.Given(*example, where) : SimpleExample(schema));
    } else if (in == "query") {
      models::HttpParam q;
      q.key = name;
      q.value = example ? run.Given(*example, where) : FormatSample(schema);
      q.enabled = !disabled;
      if (!description.empty()) q.description = description;
      r.http_params->push_back(std::move(q));
    } else if (in == "header") {
      models::HttpHeader h;
      h.key = name;
      h.value = example ? run.Given(*example, where) : SimpleExample(schema);
      if (!description.empty()) h.description = description;
      const Value* required = p->Find("required");
      if (required && required->is_bool() && required->bool_value()) h.enabled = true;
      if (disabled) h.enabled = false;
      r.headers->push_back(std::move(h));
    }
  }
  r.url = url;
  VORN_TRY(ImportSecurity(doc, op, r, run, where));
  models::HttpBody body;
  body.type = "";
  if (const Value* rb = op.Find("requestBody")) {
    VORN_ASSIGN_OR_RETURN(const Value* req, doc.Resolve(*rb));
    VORN_TRY(Expect(req, json::Kind::kObject, where + ".requestBody"));
    const Value* content = req->is_object() ? req->Find("content") : nullptr;
    VORN_TRY(Expect(content, json::Kind::kObject, where + ".requestBody.content"));
    if (content && content->is_object() && !content->object().empty()) {
      VORN_TRY(ImportBody(doc, *content, body, run, where));
    }
  }
  r.body = std::move(body);
  return r;
}

// The folders that hold the requests' paths, each parent before its children.
std::vector<models::FolderDto> FoldersOf(const std::vector<models::HttpRequestDto>& requests) {
  std::set<std::string> paths;
  for (const auto& r : requests) {
    const std::string path = r.path.value_or("/");
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      paths.insert(path.substr(0, at));
    }
    if (path.size() > 1) paths.insert(path);
  }
  std::vector<models::FolderDto> out;
  for (const auto& p : paths) {  // in order, so "/a" comes before "/a/b"
    size_t slash = p.rfind('/');
    models::FolderDto f;
    f.type = "FOLDER";
    f.name = p.substr(slash + 1);
    f.path = slash == 0 ? "/" : p.substr(0, slash);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

Result<json::Value> OpenApiParser::ParseExport(const CallContext&, const StoredCollection& stored,
                                               const ExportOptions& options) {
  const auto& c = stored.collection;
  Value info = Value::MakeObject();
  Put(info, "title", Value::String(c.name));
  if (!c.description.empty()) Put(info, "description", Value::String(c.description));
  if (c.author_id != 0 && users_) {
    // A failed lookup only leaves the contact out: "info" is required of the document.
    auto author = users_->FindByID(c.author_id);
    if (author && *author) {
      Value contact = Value::MakeObject();
      if (!(*author)->login.empty()) Put(contact, "name", Value::String((*author)->login));
      Put(info, "contact", std::move(contact));
    }
  }
  Put(info, "version", Value::String(""));

  std::vector<Server> servers;
  for (const auto& r : stored.requests) {
    auto split = Split(r.url);
    if (!split.server ||
        std::find(servers.begin(), servers.end(), *split.server) != servers.end()) {
      continue;
    }
    servers.push_back(*split.server);
  }

  struct Item {
    std::string path;
    std::vector<std::string> variables;       // the names that were "{{name}}" in the stored URL
    std::map<std::string, Value> operations;  // by lower-case method
  };
  std::map<std::string, Item> items;  // by path shape
  std::set<std::string> operation_ids;
  std::set<std::string> schemes;  // the security schemes the operations name
  for (const auto& row : stored.requests) {
    if (row.internal) continue;
    const std::string method = row.method.String();
    const SplitURL split = Split(row.url);
    std::vector<std::string> variables;
    std::string path = TemplateOfVariables(split.path, &variables);
    auto [it, fresh] = items.try_emplace(PathShape(path), Item{path, variables, {}});
    std::string lower;
    for (std::string_view m : kMethods) {
      if (method == text::AsciiUpper(m)) lower = std::string(m);
    }
    if (lower.empty()) continue;
    // Operation ids are the requests' names, made unique.
    std::string id = row.name.empty() ? "request-" + std::to_string(row.id) : row.name;
    for (int n = 2; operation_ids.count(id); ++n) {
      id = (row.name.empty() ? "request-" + std::to_string(row.id) : row.name) + " (" +
           std::to_string(n) + ")";
    }
    operation_ids.insert(id);
    Value op = Value::MakeObject();
    Put(op, "summary", Value::String(row.name));
    Put(op, "operationId", Value::String(id));
    if (!row.path.empty() && row.path != "/") Put(op, "x-vorn-folder", Value::String(row.path));
    Value parameters = ExportParameters(row, split.query);
    if (!parameters.array().empty()) Put(op, "parameters", std::move(parameters));
    // A request without a server of its own is sent to its path alone, not to the document's
    // first server.
    if (split.server || !servers.empty()) {
      Value list = Value::MakeArray();
      list.array().push_back(ServerValue(split.server.value_or(Server{"/", {}})));
      Put(op, "servers", std::move(list));
    }
    if (auto rb = ExportBody(row)) Put(op, "requestBody", std::move(*rb));
    if (auto security = ExportSecurity(row)) {
      for (const auto& requirement : security->array()) {
        for (const auto& m : requirement.object()) schemes.insert(m.key);
      }
      Put(op, "security", std::move(*security));
    }
    Value any = Value::MakeObject();
    Put(any, "description", Value::String("The server's answer"));
    Value responses = Value::MakeObject();
    Put(responses, "default", std::move(any));
    Put(op, "responses", std::move(responses));
    auto& operations = it->second.operations;
    if (auto first = operations.find(lower); first != operations.end()) {
      // A path item holds one operation of a method: every further request of the method on
      // the path (the same URL, or another server's) goes with that operation, as its own.
      auto& members = first->second.object();
      auto more = std::find_if(members.begin(), members.end(),
                               [](const auto& m) { return m.key == kMoreRequests; });
      if (more == members.end()) {
        members.push_back({std::string(kMoreRequests), Value::MakeArray()});
        more = members.end() - 1;
      }
      more->value.array().push_back(std::move(op));
      continue;
    }
    operations[lower] = std::move(op);
  }

  std::map<std::string, Value> paths;
  for (auto& [shape, item] : items) {
    Value pi = Value::MakeObject();
    for (std::string_view m : kMethods) {
      auto op = item.operations.find(std::string(m));
      if (op != item.operations.end()) Put(pi, std::string(m), std::move(op->second));
    }
    auto names = TemplateNames(item.path);
    if (!names.empty()) {
      Value params = Value::MakeArray();
      for (const auto& n : names) {
        // The example is the text the stored URL had there: its variable, or the expression.
        const bool variable =
            std::find(item.variables.begin(), item.variables.end(), n) != item.variables.end();
        Value p = Value::MakeObject();
        Put(p, "name", Value::String(n));
        Put(p, "in", Value::String("path"));
        Put(p, "required", Value::Bool(true));
        Put(p, "schema", TypedSchema("string"));
        Put(p, "example", Value::String(variable ? "{{" + n + "}}" : "{" + n + "}"));
        params.array().push_back(std::move(p));
      }
      Put(pi, "parameters", std::move(params));
    }
    paths[item.path] = std::move(pi);
  }
  Value paths_obj = Value::MakeObject();
  for (auto& [p, v] : paths) Put(paths_obj, p, std::move(v));

  Value doc = Value::MakeObject();
  Put(doc, "openapi", Value::String("3.0.1"));
  Put(doc, "info", std::move(info));
  if (!servers.empty()) {
    Value list = Value::MakeArray();
    for (const auto& server : servers) list.array().push_back(ServerValue(server));
    Put(doc, "servers", std::move(list));
  }
  Put(doc, "paths", std::move(paths_obj));
  if (!schemes.empty()) {
    Value list = Value::MakeObject();
    for (const auto& name : schemes) Put(list, name, SecurityScheme(name));
    Value components = Value::MakeObject();
    Put(components, "securitySchemes", std::move(list));
    Put(doc, "components", std::move(components));
  }
  if (options.format == "JSON") return Value::String(json::Serialize(doc));
  return Value::String(yamljson::Write(doc));
}

Result<ImportedCollection> OpenApiParser::ParseImport(std::string_view content) {
  if (auto st = CheckImportSize(content); !st) return FailWrap("openapi", st.error());
  VORN_ASSIGN_OR_RETURN(Value root, ReadDocument(content));
  if (!root.is_object()) {
    return Fail(
        Error(fmt::format("openapi: the document must be an object, not {}", TypeWord(root))));
  }
  if (const Value* v = root.Find("swagger"); v && !v->is_null()) {
    // Swagger 2.0 is read as the OpenAPI 3 document it describes; other versions are refused.
    if (!v->is_string() || v->text() != "2.0") {
      return Fail(Error(
          fmt::format("openapi: swagger {} documents are not read (Swagger 2.0 and OpenAPI 3 are)",
                      v->is_string() ? v->text() : json::Serialize(*v))));
    }
    VORN_ASSIGN_OR_RETURN(root, FromSwagger2(root));
  }
  Document doc(std::move(root));
  const Value& r = doc.root();
  if (const Value* v = r.Find("openapi"); v && !v->is_null() && !v->is_string()) {
    return Fail(Error(fmt::format("openapi: openapi must be a text, not {}", TypeWord(*v))));
  } else if (v && v->is_string() && v->text().rfind("3.", 0) != 0) {
    return Fail(
        Error(fmt::format("openapi: OpenAPI {} documents are not read (OpenAPI 3 is)", v->text())));
  }
  const Value* info = r.Find("info");
  const Value* paths = r.Find("paths");
  const Value* servers = r.Find("servers");
  const Value* components = r.Find("components");
  VORN_TRY(Expect(info, json::Kind::kObject, "info"));
  VORN_TRY(Expect(paths, json::Kind::kObject, "paths"));
  VORN_TRY(Expect(servers, json::Kind::kArray, "servers"));
  VORN_TRY(Expect(components, json::Kind::kObject, "components"));
  VORN_TRY(doc.CheckReferences());

  ImportedCollection out;
  out.collection.emplace();
  if (info && info->is_object()) {
    out.collection->name = TextOf(info->Find("title"));
    std::string description = TextOf(info->Find("description"));
    if (!description.empty()) out.collection->description = description;
  }
  std::string server;
  if (servers && servers->is_array() && !servers->array().empty()) {
    const Value& first = servers->array().front();
    VORN_TRY(Expect(&first, json::Kind::kObject, "servers[0]"));
    server = ServerURL(first);
  }
  out.requests.emplace();
  ImportRun run;
  if (paths && paths->is_object()) {
    for (const auto& p : paths->object()) {
      VORN_ASSIGN_OR_RETURN(const Value* item, doc.Resolve(p.value));
      VORN_TRY(Expect(item, json::Kind::kObject, "paths." + p.key));
      if (!item->is_object()) continue;
      const Value* path_params = item->Find("parameters");
      VORN_TRY(Expect(path_params, json::Kind::kArray, "paths." + p.key + ".parameters"));
      // The nearest servers list leads the URL: the operation's, the path item's, the
      // document's.
      const std::string item_server = FirstServer(item->Find("servers")).value_or(server);
      for (std::string_view m : kMethods) {
        const Value* op = item->Find(m);
        if (!op || op->is_null()) continue;
        const std::string op_server =
            op->is_object() ? FirstServer(op->Find("servers")).value_or(item_server) : item_server;
        VORN_ASSIGN_OR_RETURN(auto req, ImportOperation(doc, std::string(m), p.key, *op,
                                                        path_params, op_server, run));
        out.requests->push_back(std::move(req));
        // The further requests an export keeps with the operation, each a request of its own.
        const Value* more = op->is_object() ? op->Find(kMoreRequests) : nullptr;
        for (size_t i = 0; more && more->is_array() && i < more->array().size(); ++i) {
          const Value& other = more->array()[i];
          const std::string other_server =
              other.is_object() ? FirstServer(other.Find("servers")).value_or(op_server)
                                : op_server;
          VORN_ASSIGN_OR_RETURN(auto again, ImportOperation(doc, std::string(m), p.key, other,
                                                            path_params, other_server, run));
          out.requests->push_back(std::move(again));
        }
      }
    }
  }
  auto folders = FoldersOf(*out.requests);
  if (!folders.empty()) out.folders = std::move(folders);
  out.not_kept = std::move(run.not_kept);
  return out;
}

}  // namespace vorn::core::rest::parser
