#include "internal/core/service/rest/parser/openapi/swagger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::rest::parser {
namespace {

using json::Value;

constexpr std::string_view kMethods[] = {"get",     "put",  "post",  "delete",
                                         "options", "head", "patch", "trace"};

const Value* MemberOf(const Value* v, std::string_view key) {
  return v && v->is_object() ? v->Find(key) : nullptr;
}

std::string TextOf(const Value* v) { return v && v->is_string() ? v->text() : std::string(); }

// Every "$ref" of the value moved from Swagger's places to OpenAPI 3's.
void MoveReferences(Value& root) {
  static constexpr std::pair<std::string_view, std::string_view> kPlaces[] = {
      {"#/definitions/", "#/components/schemas/"},
      {"#/parameters/", "#/components/parameters/"},
      {"#/responses/", "#/components/responses/"},
  };
  std::vector<Value*> stack{&root};
  while (!stack.empty()) {
    Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (auto& item : v->array()) stack.push_back(&item);
      continue;
    }
    if (!v->is_object()) continue;
    for (auto& m : v->object()) {
      if (m.key == "$ref" && m.value.is_string()) {
        const std::string& ref = m.value.text();
        for (auto [from, to] : kPlaces) {
          if (ref.rfind(from, 0) == 0) {
            m.value = Value::String(std::string(to) + ref.substr(from.size()));
            break;
          }
        }
      } else {
        stack.push_back(&m.value);
      }
    }
  }
}

// The schema a parameter other than "body" describes with its own members.
Value ParameterSchema(const Value& p) {
  Value schema = Value::MakeObject();
  for (std::string_view key :
       {"type", "format", "items", "enum", "default", "minimum", "maximum", "pattern"}) {
    const Value* v = p.Find(key);
    if (!v) continue;
    if (key == "type" && TextOf(v) == "file") {
      schema.Set("type", Value::String("string"));
      schema.Set("format", Value::String("binary"));
    } else if (key != "format" || schema.Find("format") == nullptr) {
      schema.Set(std::string(key), *v);
    }
  }
  return schema;
}

bool Consumes(const Value* list, std::string_view media) {
  if (!list || !list->is_array()) return false;
  return std::any_of(list->array().begin(), list->array().end(),
                     [&](const Value& v) { return TextOf(&v).rfind(media, 0) == 0; });
}

// The parameter a "#/parameters/name" reference names, or the parameter itself.
Result<const Value*> Parameter(const Value& root, const Value& p) {
  const std::string ref = TextOf(MemberOf(&p, "$ref"));
  if (ref.empty()) return &p;
  constexpr std::string_view kPlace = "#/parameters/";
  const Value* found = ref.rfind(kPlace, 0) == 0
                           ? MemberOf(root.Find("parameters"), ref.substr(kPlace.size()))
                           : nullptr;
  if (!found || !found->is_object()) {
    return Fail(Error(
        fmt::format("openapi: unresolvable reference {}", json::Serialize(Value::String(ref)))));
  }
  return found;
}

// One operation in OpenAPI 3 form; `shared` are its path's parameters.
Result<Value> Operation(const Value& root, const Value& op, const Value* shared) {
  if (!op.is_object()) return op;
  Value out = Value::MakeObject();
  for (const auto& m : op.object()) {
    if (m.key != "parameters" && m.key != "consumes" && m.key != "produces") {
      out.Set(m.key, m.value);
    }
  }
  std::vector<const Value*> all;
  std::vector<std::pair<std::string, std::string>> named;
  for (const Value* list : {op.Find("parameters"), shared}) {
    if (!list || !list->is_array()) continue;
    for (const auto& entry : list->array()) {
      VORN_ASSIGN_OR_RETURN(const Value* p, Parameter(root, entry));
      std::pair key{TextOf(MemberOf(p, "name")), TextOf(MemberOf(p, "in"))};
      if (std::find(named.begin(), named.end(), key) != named.end()) continue;
      named.push_back(key);
      all.push_back(p);
    }
  }
  const Value* consumes = op.Find("consumes");
  if (!consumes) consumes = root.Find("consumes");
  Value parameters = Value::MakeArray();
  Value form = Value::MakeObject();
  bool file = false;
  for (const Value* p : all) {
    const std::string in = TextOf(MemberOf(p, "in"));
    const std::string name = TextOf(MemberOf(p, "name"));
    if (in == "body") {
      std::string media = "application/json";
      if (consumes && consumes->is_array() && !consumes->array().empty() &&
          !Consumes(consumes, "application/json")) {
        media = TextOf(&consumes->array().front());
      }
      Value content_type = Value::MakeObject();
      if (const Value* schema = p->Find("schema")) content_type.Set("schema", *schema);
      if (const Value* example = p->Find("x-example")) content_type.Set("example", *example);
      Value content = Value::MakeObject();
      content.Set(media.empty() ? "application/json" : media, std::move(content_type));
      Value body = Value::MakeObject();
      if (const Value* d = p->Find("description")) body.Set("description", *d);
      body.Set("content", std::move(content));
      out.Set("requestBody", std::move(body));
    } else if (in == "formData") {
      Value schema = ParameterSchema(*p);
      if (const Value* d = p->Find("description")) schema.Set("description", *d);
      if (const Value* example = p->Find("x-example")) schema.Set("example", *example);
      file = file || TextOf(p->Find("type")) == "file";
      form.Set(name, std::move(schema));
    } else {
      Value q = Value::MakeObject();
      q.Set("name", Value::String(name));
      q.Set("in", Value::String(in));
      for (std::string_view key : {"description", "required"}) {
        if (const Value* v = p->Find(key)) q.Set(std::string(key), *v);
      }
      q.Set("schema", ParameterSchema(*p));
      if (const Value* example = p->Find("x-example")) q.Set("example", *example);
      parameters.array().push_back(std::move(q));
    }
  }
  if (!form.object().empty()) {
    Value schema = Value::MakeObject();
    schema.Set("type", Value::String("object"));
    schema.Set("properties", std::move(form));
    Value media = Value::MakeObject();
    media.Set("schema", std::move(schema));
    Value content = Value::MakeObject();
    content.Set(file || Consumes(consumes, "multipart/form-data")
                    ? "multipart/form-data"
                    : "application/x-www-form-urlencoded",
                std::move(media));
    Value body = Value::MakeObject();
    body.Set("content", std::move(content));
    out.Set("requestBody", std::move(body));
  }
  if (!parameters.array().empty()) out.Set("parameters", std::move(parameters));
  return out;
}

}  // namespace

Result<json::Value> FromSwagger2(const json::Value& root) {
  Value out = Value::MakeObject();
  out.Set("openapi", Value::String("3.0.1"));
  if (const Value* info = root.Find("info")) out.Set("info", *info);
  // The one server: the first scheme, the host and the base path.
  const std::string host = TextOf(root.Find("host"));
  const std::string base = TextOf(root.Find("basePath"));
  std::string scheme = "https";
  if (const Value* schemes = root.Find("schemes");
      schemes && schemes->is_array() && !schemes->array().empty()) {
    if (std::string first = TextOf(&schemes->array().front()); !first.empty()) scheme = first;
  }
  std::string url = host.empty() ? (base.empty() ? "/" : base) : scheme + "://" + host + base;
  Value server = Value::MakeObject();
  server.Set("url", Value::String(url));
  Value servers = Value::MakeArray();
  servers.array().push_back(std::move(server));
  out.Set("servers", std::move(servers));

  Value paths = Value::MakeObject();
  if (const Value* given = root.Find("paths"); given && given->is_object()) {
    for (const auto& p : given->object()) {
      if (!p.value.is_object()) {
        paths.Set(p.key, p.value);
        continue;
      }
      const Value* shared = p.value.Find("parameters");
      Value item = Value::MakeObject();
      for (const auto& m : p.value.object()) {
        if (m.key == "parameters") continue;
        const bool method =
            std::find(std::begin(kMethods), std::end(kMethods), m.key) != std::end(kMethods);
        if (!method) {
          item.Set(m.key, m.value);
          continue;
        }
        VORN_ASSIGN_OR_RETURN(Value op, Operation(root, m.value, shared));
        item.Set(m.key, std::move(op));
      }
      paths.Set(p.key, std::move(item));
    }
  } else if (given) {
    out.Set("paths", *given);
  }
  if (!out.Find("paths")) out.Set("paths", std::move(paths));

  Value components = Value::MakeObject();
  for (auto [from, to] : {std::pair{"definitions", "schemas"}, {"responses", "responses"}}) {
    if (const Value* v = root.Find(from)) components.Set(to, *v);
  }
  // Security definitions as schemes: Basic is HTTP's, the others keep their kind.
  if (const Value* defs = root.Find("securityDefinitions"); defs && defs->is_object()) {
    Value schemes = Value::MakeObject();
    for (const auto& d : defs->object()) {
      Value scheme = d.value;
      if (TextOf(MemberOf(&d.value, "type")) == "basic") {
        scheme = Value::MakeObject();
        scheme.Set("type", Value::String("http"));
        scheme.Set("scheme", Value::String("basic"));
      }
      schemes.Set(d.key, std::move(scheme));
    }
    components.Set("securitySchemes", std::move(schemes));
  }
  if (const Value* security = root.Find("security")) out.Set("security", *security);
  if (!components.object().empty()) out.Set("components", std::move(components));
  MoveReferences(out);
  return out;
}

}  // namespace vorn::core::rest::parser
