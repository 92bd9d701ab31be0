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
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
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

std::string ExtractPath(const std::string& url) {
  std::string path;
  if (url.empty()) {
    path = "/";
  } else if (size_t sep = url.find("://"); sep != std::string::npos) {
    size_t slash = url.find('/', sep + 3);
    path = slash == std::string::npos ? "/" : url.substr(slash);
  } else {
    path = url[0] == '/' ? url : "/" + url;
  }
  if (size_t q = path.find('?'); q != std::string::npos) path.resize(q);
  if (size_t h = path.find('#'); h != std::string::npos) path.resize(h);
  return path.empty() ? "/" : path;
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

std::optional<Value> ExportBody(const std::string& text) {
  std::optional<models::HttpBody> body;
  if (text.empty() || !DecodeColumn(text, body, "models.HttpBody") || !body) return std::nullopt;
  if (body->type.str() != "RAW") return std::nullopt;
  auto raw = body->AsRawHttpBody();
  if (!raw) return std::nullopt;
  Value schema = Value::MakeObject();
  Put(schema, "type", Value::String("object"));
  Value media = Value::MakeObject();
  Put(media, "schema", std::move(schema));
  if (raw->content && !raw->content->empty()) Put(media, "example", Value::String(*raw->content));
  Value content = Value::MakeObject();
  Put(content, "application/json", std::move(media));
  Value rb = Value::MakeObject();
  Put(rb, "content", std::move(content));
  return rb;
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

class Examples {
 public:
  explicit Examples(const Document& doc) : doc_(doc) {}

  // The example object of a schema reference at a level; `named` says whether the reference's
  // own "$ref" names it for the cycle guard (array items are built from their schema only).
  Value Object(const Value* ref, int level, bool named = true) {
    if (level > kMaxExampleLevel || ref == nullptr) return Value::MakeObject();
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
        if (const Value* e = p->Find("example")) {
          out.Set(m.key, *e);
        } else if (const Value* d = p->Find("default")) {
          out.Set(m.key, *d);
        } else if (enums && enums->is_array() && !enums->array().empty()) {
          out.Set(m.key, EnumValue(enums->array()[0]));
        } else {
          out.Set(m.key, ForType(&m.value, level + 1));
        }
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

  const Document& doc_;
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

Result<models::HttpRequestDto> ImportOperation(const Document& doc, const std::string& method,
                                               const std::string& path, const Value& op,
                                               const std::string& server) {
  std::string where = "paths." + path + "." + method;
  if (!op.is_object()) {
    return Fail(Error(fmt::format("openapi: {} must be an object, not {}", where, TypeWord(op))));
  }
  models::HttpRequestDto r;
  r.type = "REQUEST";
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  r.method = models::HttpMethod(upper);
  r.name = TextOf(op.Find("operationId"));
  std::string url = server + path;
  r.http_params.emplace();
  r.headers.emplace();
  const Value* params = op.Find("parameters");
  VORN_TRY(Expect(params, json::Kind::kArray, where + ".parameters"));
  if (params && params->is_array()) {
    for (const auto& entry : params->array()) {
      auto resolved = doc.Resolve(entry);
      if (!resolved) return Fail(resolved.error());
      const Value* p = *resolved;
      if (!p->is_object()) continue;
      std::string name = TextOf(p->Find("name"));
      std::string in = TextOf(p->Find("in"));
      std::string description = TextOf(p->Find("description"));
      const Value* schema = nullptr;
      if (const Value* s = p->Find("schema")) {
        auto rs = doc.Resolve(*s);
        if (!rs) return Fail(rs.error());
        schema = *rs;
      }
      if (in == "path") {
        std::string needle = "{" + name + "}";
        std::string example = SimpleExample(schema);
        for (size_t at = url.find(needle); at != std::string::npos;
             at = url.find(needle, at + example.size())) {
          url.replace(at, needle.size(), example);
        }
      } else if (in == "query") {
        models::HttpParam q;
        q.key = name;
        q.value = FormatSample(schema);
        q.enabled = true;
        if (!description.empty()) q.description = description;
        r.http_params->push_back(std::move(q));
      } else if (in == "header") {
        models::HttpHeader h;
        h.key = name;
        h.value = SimpleExample(schema);
        if (!description.empty()) h.description = description;
        const Value* required = p->Find("required");
        if (required && required->is_bool() && required->bool_value()) h.enabled = true;
        r.headers->push_back(std::move(h));
      }
    }
  }
  r.url = url;
  models::HttpBody body;
  body.type = "";
  if (const Value* rb = op.Find("requestBody")) {
    VORN_ASSIGN_OR_RETURN(const Value* req, doc.Resolve(*rb));
    VORN_TRY(Expect(req, json::Kind::kObject, where + ".requestBody"));
    const Value* content = req->is_object() ? req->Find("content") : nullptr;
    VORN_TRY(Expect(content, json::Kind::kObject, where + ".requestBody.content"));
    const Value* media = nullptr;
    if (content && content->is_object() && !content->object().empty()) {
      media = content->Find("application/json");
      if (!media) media = &content->object().front().value;
    }
    const Value* schema = media && media->is_object() ? media->Find("schema") : nullptr;
    if (schema) {
      Examples ex(doc);
      Value example = ex.Object(schema, 0);
      models::RawHttpBody raw;
      raw.type = "RAW";
      raw.content = json::Serialize(example, json::KeyOrder::kSortedDeep);
      if (body.FromRawHttpBody(raw)) body.type = "RAW";
    }
  }
  r.body = std::move(body);
  return r;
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

  Value servers = Value::MakeArray();
  std::vector<std::string> seen;
  for (const auto& r : stored.requests) {
    auto s = ServerOf(r.url);
    if (!s || std::find(seen.begin(), seen.end(), *s) != seen.end()) continue;
    seen.push_back(*s);
    Value server = Value::MakeObject();
    Put(server, "url", Value::String(*s));
    servers.array().push_back(std::move(server));
  }

  // One kept request per method and URL; the names of the others joined to its name.
  struct Kept {
    const model::rest::RequestEntity* row;
    std::string name;
  };
  std::vector<std::pair<std::string, Kept>> keys;
  for (const auto& r : stored.requests) {
    if (r.internal) continue;
    std::string key = r.method.String() + "|" + r.url;
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    if (it == keys.end()) {
      keys.push_back({key, Kept{&r, r.name}});
    } else {
      it->second.name += " & " + r.name;
    }
  }

  struct Item {
    std::string path;
    std::map<std::string, Value> operations;  // by lower-case method
  };
  std::map<std::string, Item> items;  // by path shape
  for (const auto& [key, kept] : keys) {
    size_t bar = key.find('|');
    std::string method = key.substr(0, bar);
    std::string url = key.substr(bar + 1);
    std::string path = ExtractPath(url);
    auto [it, fresh] = items.try_emplace(PathShape(path), Item{path, {}});
    std::string lower;
    for (std::string_view m : kMethods) {
      std::string up(m);
      std::transform(up.begin(), up.end(), up.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      if (method == up) lower = std::string(m);
    }
    if (lower.empty()) continue;
    Value op = Value::MakeObject();
    Put(op, "summary", Value::String(kept.name));
    Put(op, "operationId", Value::String(std::to_string(kept.row->id)));
    if (auto s = ServerOf(url)) {
      Value list = Value::MakeArray();
      Value server = Value::MakeObject();
      Put(server, "url", Value::String(*s));
      list.array().push_back(std::move(server));
      Put(op, "servers", std::move(list));
    }
    if (auto rb = ExportBody(kept.row->body)) Put(op, "requestBody", std::move(*rb));
    Value any = Value::MakeObject();
    Put(any, "description", Value::String("The server's answer"));
    Value responses = Value::MakeObject();
    Put(responses, "default", std::move(any));
    Put(op, "responses", std::move(responses));
    it->second.operations[lower] = std::move(op);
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
        Value p = Value::MakeObject();
        Put(p, "name", Value::String(n));
        Put(p, "in", Value::String("path"));
        Put(p, "required", Value::Bool(true));
        Value schema = Value::MakeObject();
        Put(schema, "type", Value::String("string"));
        Put(p, "schema", std::move(schema));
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
  if (!servers.array().empty()) Put(doc, "servers", std::move(servers));
  Put(doc, "paths", std::move(paths_obj));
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
  Document doc(std::move(root));
  const Value& r = doc.root();
  if (const Value* v = r.Find("openapi"); v && !v->is_null() && !v->is_string()) {
    return Fail(Error(fmt::format("openapi: openapi must be a text, not {}", TypeWord(*v))));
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
    server = TextOf(first.is_object() ? first.Find("url") : nullptr);
  }
  out.requests.emplace();
  if (paths && paths->is_object()) {
    for (const auto& p : paths->object()) {
      VORN_ASSIGN_OR_RETURN(const Value* item, doc.Resolve(p.value));
      VORN_TRY(Expect(item, json::Kind::kObject, "paths." + p.key));
      if (!item->is_object()) continue;
      for (std::string_view m : kMethods) {
        const Value* op = item->Find(m);
        if (!op || op->is_null()) continue;
        VORN_ASSIGN_OR_RETURN(auto req, ImportOperation(doc, std::string(m), p.key, *op, server));
        out.requests->push_back(std::move(req));
      }
    }
  }
  return out;
}

}  // namespace vorn::core::rest::parser
