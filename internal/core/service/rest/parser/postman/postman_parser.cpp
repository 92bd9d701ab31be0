#include "internal/core/service/rest/parser/postman/postman_parser.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_time.hpp"

namespace vorn::core::rest::parser {
namespace {

using json::Value;

constexpr std::string_view kSchema =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

// scheme, host, port, path without its leading "/", query without "?" (no line end in it). Bytes
// as they are (Latin-1), read by RE2 in time and memory bounded by the pattern.
re2::RE2::Options Latin1() {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  return o;
}
const re2::RE2& URLPattern() {
  static const re2::RE2 re(R"(([a-zA-Z]+)://([^:/]+)(?::([^/]+))?(?:/([^?]*))?(?:\?([^\r\n]*))?)",
                           Latin1());
  return re;
}

std::vector<std::string> Split(std::string_view s, char sep, bool drop_empty) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    std::string_view piece = s.substr(start, at == std::string_view::npos ? s.npos : at - start);
    if (!drop_empty || !piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// The methods a Postman request may carry; anything else goes as GET.
std::string PostmanMethod(std::string_view m) {
  for (std::string_view known : {"GET", "PUT", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"}) {
    if (m == known) return std::string(known);
  }
  return "GET";
}

void PutText(Value& obj, std::string_view key, const std::optional<std::string>& v) {
  if (v && !v->empty()) obj.object().push_back({std::string(key), Value::String(*v)});
}

Value TextArray(const std::vector<std::string>& items) {
  Value a = Value::MakeArray();
  for (const auto& s : items) a.array().push_back(Value::String(s));
  return a;
}

// Export ----------------------------------------------------------------------------------------

Value ExportURL(const std::string& raw) {
  // m[0] is the whole text; a part that is absent is empty.
  re2::StringPiece m[6];
  if (raw.empty() || !URLPattern().Match(raw, 0, raw.size(), re2::RE2::ANCHOR_BOTH, m, 6)) {
    return Value::String(raw);
  }
  Value url = Value::MakeObject();
  url.object().push_back({"raw", Value::String(raw)});
  url.object().push_back({"protocol", Value::String(m[1].as_string())});
  url.object().push_back({"host", TextArray(Split(m[2].as_string(), '.', false))});
  if (m[4].length() > 0) {
    auto path = Split(m[4].as_string(), '/', true);
    if (!path.empty()) url.object().push_back({"path", TextArray(path)});
  }
  if (m[3].length() > 0) url.object().push_back({"port", Value::String(m[3].as_string())});
  if (m[5].length() > 0) {
    Value query = Value::MakeArray();
    for (const auto& piece : Split(m[5].as_string(), '&', false)) {
      Value q = Value::MakeObject();
      size_t eq = piece.find('=');
      PutText(q, "key", piece.substr(0, eq));
      if (eq != std::string::npos) PutText(q, "value", piece.substr(eq + 1));
      query.array().push_back(std::move(q));
    }
    url.object().push_back({"query", std::move(query)});
  }
  return url;
}

Value AuthProperty(std::string_view key, const std::optional<std::string>& value) {
  Value p = Value::MakeObject();
  p.object().push_back({"key", Value::String(std::string(key))});
  PutText(p, "value", value);
  p.object().push_back({"type", Value::String("string")});
  return p;
}

std::optional<Value> ExportAuth(const std::string& text, bool secrets) {
  if (text.empty()) return std::nullopt;
  auto decoded = DecodeAuthorizationColumn(text);
  if (!decoded || !*decoded) return std::nullopt;
  const models::HttpAuthorization& auth = **decoded;
  std::string type = auth.type.str();
  auto secret = [&](const std::optional<std::string>& v) {
    return secrets ? v : std::optional<std::string>();
  };
  Value out = Value::MakeObject();
  auto put = [&](std::string_view kind, Value props) {
    out.object().push_back({"type", Value::String(std::string(kind))});
    out.object().push_back({std::string(kind), std::move(props)});
  };
  if (type == "NO_AUTH") return std::nullopt;
  if (type == "BASIC") {
    auto a = auth.AsBasicHttpAuthorization();
    Value props = Value::MakeArray();
    props.array().push_back(AuthProperty("username", a ? a->username : std::nullopt));
    props.array().push_back(AuthProperty("password", a ? secret(a->password) : std::nullopt));
    put("basic", std::move(props));
  } else if (type == "BEARER") {
    auto a = auth.AsBearerHttpAuthorization();
    Value props = Value::MakeArray();
    props.array().push_back(AuthProperty("token", a ? secret(a->token) : std::nullopt));
    put("bearer", std::move(props));
  } else if (type == "AWS_SIGNATURE") {
    auto a = auth.AsAWSSignatureHttpAuthorization();
    auto get = [&](auto member) -> std::optional<std::string> {
      if (!a) return std::nullopt;
      return (*a).*member;
    };
    using A = models::AWSSignatureHttpAuthorization;
    Value props = Value::MakeArray();
    props.array().push_back(AuthProperty("sessionToken", secret(get(&A::session_token))));
    props.array().push_back(AuthProperty("service", get(&A::service_name)));
    props.array().push_back(AuthProperty("region", get(&A::region)));
    props.array().push_back(AuthProperty("secretKey", secret(get(&A::secret_key))));
    props.array().push_back(AuthProperty("accessKey", get(&A::access_key)));
    put("awsv4", std::move(props));
  }
  return out;
}

std::optional<Value> ExportHeaders(const std::string& text) {
  std::optional<std::vector<models::HttpHeader>> headers;
  if (!DecodeColumn(text, headers, "[]models.HttpHeader") || !headers || headers->empty()) {
    return std::nullopt;
  }
  Value out = Value::MakeArray();
  for (const auto& h : *headers) {
    Value v = Value::MakeObject();
    PutText(v, "key", h.key);
    PutText(v, "value", h.value);
    v.object().push_back({"disabled", Value::Bool(!h.enabled.value_or(true))});
    PutText(v, "description", h.description);
    out.array().push_back(std::move(v));
  }
  return out;
}

std::optional<Value> ExportBody(const std::string& text) {
  std::optional<models::HttpBody> body;
  if (!DecodeColumn(text, body, "models.HttpBody") || !body) return std::nullopt;
  std::string type = body->type.str();
  Value out = Value::MakeObject();
  if (type == "RAW") {
    auto raw = body->AsRawHttpBody();
    out.object().push_back({"mode", Value::String("raw")});
    PutText(out, "raw", raw ? raw->content : std::nullopt);
  } else if (type == "FILE") {
    auto bin = body->AsBinaryHttpBody();
    out.object().push_back({"mode", Value::String("file")});
    if (bin && bin->file && bin->file->bytes && !bin->file->bytes->data.empty()) {
      Value file = Value::MakeObject();
      file.object().push_back(
          {"content", Value::String(json::EncodeBase64(bin->file->bytes->data))});
      out.object().push_back({"file", std::move(file)});
    }
  } else if (type == "FORM_DATA") {
    auto form = body->AsFormDataHttpBody();
    Value params = Value::MakeArray();
    if (form && form->data) {
      for (const auto& entry : *form->data) {
        std::string kind = entry.type.str();
        Value p = Value::MakeObject();
        auto common = [&](const std::optional<std::string>& key,
                          const std::optional<std::string>& description,
                          const std::optional<bool>& enabled, std::string_view t) {
          p.object().push_back({"type", Value::String(std::string(t))});
          PutText(p, "key", key);
          p.object().push_back({"disabled", Value::Bool(!enabled.value_or(true))});
          PutText(p, "description", description);
        };
        if (kind == "FILE") {
          auto f = entry.AsFileFormData();
          if (f) {
            common(f->key, f->description, f->enabled, "file");
            // "src" names the file on the reader's machine: the part's file name (its bytes
            // have no place in the document).
            if (f->value) PutText(p, "src", f->value->file_name);
          }
        } else {
          auto t = entry.AsTextFormData();
          if (t) {
            common(t->key, t->description, t->enabled, "text");
            if (kind == "TEXT") PutText(p, "value", t->value);
          }
        }
        if (!p.object().empty()) params.array().push_back(std::move(p));
      }
    }
    out.object().push_back({"mode", Value::String("formdata")});
    out.object().push_back({"formdata", std::move(params)});
  } else if (type == "FORM_URLENCODED") {
    auto form = body->AsFormURLEncodedHttpBody();
    Value params = Value::MakeArray();
    if (form && form->params) {
      for (const auto& q : *form->params) {
        Value p = Value::MakeObject();
        PutText(p, "key", q.key);
        PutText(p, "value", q.value);
        p.object().push_back({"disabled", Value::Bool(!q.enabled.value_or(true))});
        PutText(p, "description", q.description);
        params.array().push_back(std::move(p));
      }
    }
    out.object().push_back({"mode", Value::String("urlencoded")});
    out.object().push_back({"urlencoded", std::move(params)});
  } else {
    return std::nullopt;
  }
  return out;
}

Value ExportRequest(const model::rest::RequestEntity& row, bool secrets) {
  Value r = Value::MakeObject();
  r.object().push_back({"url", ExportURL(row.url)});
  if (auto a = ExportAuth(row.authorization, secrets))
    r.object().push_back({"auth", std::move(*a)});
  r.object().push_back({"method", Value::String(PostmanMethod(row.method.String()))});
  if (!row.headers.empty()) {
    if (auto h = ExportHeaders(row.headers)) r.object().push_back({"header", std::move(*h)});
  }
  if (!row.body.empty()) {
    if (auto b = ExportBody(row.body)) r.object().push_back({"body", std::move(*b)});
  }
  return r;
}

std::string OrRoot(const std::string& p) { return p.empty() ? "/" : p; }

Value ExportItems(const StoredCollection& stored, const std::string& path, bool secrets) {
  Value items = Value::MakeArray();
  for (const auto& f : stored.folders) {
    std::string ctx = OrRoot(f.context_path);
    if (ctx != path) continue;
    std::string own = ctx == "/" ? "/" + f.name : ctx + "/" + f.name;
    Value folder = Value::MakeObject();
    folder.object().push_back({"name", Value::String(f.name)});
    PutText(folder, "description", f.description);
    // A folder's own path is longer than the one that holds it, so the walk ends.
    if (own.size() > path.size()) {
      Value inner = ExportItems(stored, own, secrets);
      if (!inner.array().empty()) folder.object().push_back({"item", std::move(inner)});
    }
    items.array().push_back(std::move(folder));
  }
  for (const auto& r : stored.requests) {
    if (OrRoot(r.path) != path) continue;
    Value item = Value::MakeObject();
    item.object().push_back({"name", Value::String(r.name)});
    item.object().push_back({"request", ExportRequest(r, secrets)});
    items.array().push_back(std::move(item));
  }
  return items;
}

// Import ----------------------------------------------------------------------------------------

std::string GoKind(const Value& v) { return std::string(json::KindName(v.kind())); }

Error Mismatch(const Value& v, std::string_view record, std::string_view field,
               std::string_view type) {
  return Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                           GoKind(v), record, field, type));
}

// Typed reads of the members of one record: present members of the wrong kind fail.
class Fields {
 public:
  Fields(const Value& obj, std::string_view record) : obj_(obj), record_(record) {}

  Result<std::optional<std::string>> Text(std::string_view key) const {
    const Value* v = obj_.Find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return Fail(Mismatch(*v, record_, key, "string"));
    return std::optional<std::string>(v->text());
  }
  Result<bool> Flag(std::string_view key) const {
    const Value* v = obj_.Find(key);
    if (!v || v->is_null()) return false;
    if (!v->is_bool()) return Fail(Mismatch(*v, record_, key, "bool"));
    return v->bool_value();
  }
  Result<const Value*> Object(std::string_view key, std::string_view type) const {
    const Value* v = obj_.Find(key);
    if (!v || v->is_null()) return static_cast<const Value*>(nullptr);
    if (!v->is_object()) return Fail(Mismatch(*v, record_, key, type));
    return v;
  }
  Result<const Value*> List(std::string_view key, std::string_view type) const {
    const Value* v = obj_.Find(key);
    if (!v || v->is_null()) return static_cast<const Value*>(nullptr);
    if (!v->is_array()) return Fail(Mismatch(*v, record_, key, type));
    return v;
  }

 private:
  const Value& obj_;
  std::string_view record_;
};

Error NotObject(const Value& v, std::string_view type) {
  return Error(fmt::format("json: cannot unmarshal {} into Go value of type {}", GoKind(v), type));
}

// What a request item carries that its request cannot keep.
struct Unkept {
  std::optional<std::string> auth_kind;  // an authorization of a kind other than the three
  bool graphql = false;                  // a GraphQL body
  std::vector<std::string> files;        // file entries whose files are not read: their keys
};

// The authorization an item uses: its own, unless it has none or says "inherit", then the one
// it inherits (its folder's, else the collection's), as Postman resolves it.
const Value* EffectiveAuth(const Value* own, const Value* inherited) {
  if (own == nullptr || own->is_null()) return inherited;
  const Value* type = own->is_object() ? own->Find("type") : nullptr;
  if (type != nullptr && type->is_string() && type->text() == "inherit") return inherited;
  return own;
}

Result<models::HttpAuthorization> ImportAuth(const Value* auth, Unkept* unkept) {
  models::HttpAuthorization out;
  out.type = "";
  if (!auth) return out;
  Fields f(*auth, "PostmanAuth");
  VORN_ASSIGN_OR_RETURN(auto type, f.Text("type"));
  std::string kind = type.value_or("");
  if (kind != "basic" && kind != "bearer" && kind != "awsv4") {
    if (!kind.empty() && kind != "noauth") unkept->auth_kind = kind;
    return out;
  }
  VORN_ASSIGN_OR_RETURN(const Value* props, f.List(kind, "[]postman.PostmanAuthProperty"));
  // key -> value; a key given twice takes its last value (first for the bearer token).
  std::vector<std::pair<std::string, std::string>> read;
  if (props) {
    for (const auto& p : props->array()) {
      if (!p.is_object()) return Fail(NotObject(p, "postman.PostmanAuthProperty"));
      Fields pf(p, "PostmanAuthProperty");
      VORN_ASSIGN_OR_RETURN(auto key, pf.Text("key"));
      VORN_ASSIGN_OR_RETURN(auto t, pf.Text("type"));
      // Values that are not texts (flags of other kinds' properties) are read as empty.
      const Value* value = p.Find("value");
      read.emplace_back(key.value_or(""), value && value->is_string() ? value->text() : "");
    }
  }
  auto last = [&](std::string_view key) -> std::optional<std::string> {
    std::optional<std::string> v;
    for (const auto& [k, val] : read) {
      if (k == key) v = val;
    }
    return v;
  };
  if (kind == "basic") {
    models::BasicHttpAuthorization a;
    a.type = "BASIC";
    a.username = last("username").value_or("");
    a.password = last("password").value_or("");
    VORN_TRY(out.FromBasicHttpAuthorization(a));
  } else if (kind == "bearer") {
    models::BearerHttpAuthorization a;
    a.type = "BEARER";
    a.token = "";
    for (const auto& [k, val] : read) {
      if (k == "token") {
        a.token = val;
        break;
      }
    }
    VORN_TRY(out.FromBearerHttpAuthorization(a));
  } else {
    models::AWSSignatureHttpAuthorization a;
    a.type = "AWS_SIGNATURE";
    a.region = last("region").value_or("");
    a.service_name = last("service").value_or("");
    a.access_key = last("accessKey").value_or("");
    a.secret_key = last("secretKey").value_or("");
    a.session_token = last("sessionToken").value_or("");
    VORN_TRY(out.FromAWSSignatureHttpAuthorization(a));
  }
  out.type = kind == "basic" ? "BASIC" : kind == "bearer" ? "BEARER" : "AWS_SIGNATURE";
  return out;
}

// "" -> ".", only slashes -> "/", else the last segment with trailing slashes ignored.
std::string LastSegment(std::string_view src) {
  if (src.empty()) return ".";
  size_t end = src.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  std::string_view trimmed = src.substr(0, end + 1);
  size_t at = trimmed.rfind('/');
  return std::string(at == std::string_view::npos ? trimmed : trimmed.substr(at + 1));
}

Result<models::HttpBody> ImportBody(const Value* body, Unkept* unkept) {
  models::HttpBody out;
  out.type = "";
  if (!body) return out;
  Fields f(*body, "PostmanHttpBody");
  VORN_ASSIGN_OR_RETURN(auto mode, f.Text("mode"));
  VORN_ASSIGN_OR_RETURN(auto raw, f.Text("raw"));
  VORN_TRY(f.Flag("disabled"));
  VORN_ASSIGN_OR_RETURN(const Value* file, f.Object("file", "postman.PostmanFileBody"));
  VORN_ASSIGN_OR_RETURN(const Value* formdata, f.List("formdata", "postman.PostmanFormParameters"));
  VORN_ASSIGN_OR_RETURN(const Value* urlencoded,
                        f.List("urlencoded", "[]postman.PostmanUrlEncodedParameter"));
  VORN_TRY(f.Object("options", "map[string]interface {}"));
  std::optional<std::string> file_bytes;
  if (file) {
    Fields ff(*file, "PostmanFileBody");
    VORN_TRY(ff.Text("src"));
    VORN_ASSIGN_OR_RETURN(auto content, ff.Text("content"));
    if (content) {
      auto bytes = json::DecodeBase64(*content);
      if (!bytes) return Fail(bytes.error());
      file_bytes = std::move(*bytes);
    }
  }
  // Form parameters: the type is read first, then the parameter of that kind.
  std::vector<models::FormData> form;
  if (formdata) {
    for (const auto& p : formdata->array()) {
      if (!p.is_object()) return Fail(NotObject(p, "postman.PostmanTextFormParameter"));
      Fields pt(p, "PostmanFormParameter");
      VORN_ASSIGN_OR_RETURN(auto ptype, pt.Text("type"));
      bool is_file = ptype.value_or("") == "file";
      std::string record = is_file ? "PostmanFileFormParameter" : "PostmanTextFormParameter";
      auto wrap = [&](const Error& e) {
        if (ptype.value_or("") == "file" || ptype.value_or("") == "text") {
          return FailWrap("failed to unmarshal " + record, e);
        }
        return Fail(e);
      };
      Fields pf(p, record);
      auto key = pf.Text("key");
      if (!key) return wrap(key.error());
      auto description = pf.Text("description");
      if (!description) return wrap(description.error());
      auto disabled = pf.Flag("disabled");
      if (!disabled) return wrap(disabled.error());
      if (auto ct = pf.Text("contentType"); !ct) return wrap(ct.error());
      if (is_file) {
        auto src = pf.Text("src");
        if (!src) return wrap(src.error());
        models::FileFormData d;
        d.type = "FILE";
        d.key = key->value_or("");
        d.description = description->value_or("");
        d.enabled = !*disabled;
        // The document names a file on its author's machine; its bytes are not in it, and a
        // path from a document is never read here: a named, empty part stands for it.
        models::HttpFile hf;
        hf.bytes = json::Bytes{""};
        hf.file_name = LastSegment(src->value_or(""));
        unkept->files.push_back(d.key.value_or(""));
        d.value = std::move(hf);
        models::FormData entry;
        VORN_TRY(entry.FromFileFormData(d));
        entry.type = "FILE";
        form.push_back(std::move(entry));
      } else {
        auto value = pf.Text("value");
        if (!value) return wrap(value.error());
        models::TextFormData d;
        d.type = "TEXT";
        d.key = key->value_or("");
        d.description = description->value_or("");
        d.enabled = !*disabled;
        d.value = value->value_or("");
        models::FormData entry;
        VORN_TRY(entry.FromTextFormData(d));
        entry.type = "TEXT";
        form.push_back(std::move(entry));
      }
    }
  }
  std::vector<models::HttpParam> params;
  if (urlencoded) {
    for (const auto& p : urlencoded->array()) {
      if (!p.is_object()) return Fail(NotObject(p, "postman.PostmanUrlEncodedParameter"));
      Fields pf(p, "PostmanUrlEncodedParameter");
      models::HttpParam q;
      VORN_ASSIGN_OR_RETURN(auto key, pf.Text("key"));
      VORN_ASSIGN_OR_RETURN(auto value, pf.Text("value"));
      VORN_ASSIGN_OR_RETURN(auto description, pf.Text("description"));
      VORN_ASSIGN_OR_RETURN(bool disabled, pf.Flag("disabled"));
      q.key = key.value_or("");
      q.value = value.value_or("");
      q.description = description.value_or("");
      q.enabled = !disabled;
      params.push_back(std::move(q));
    }
  }
  std::string m = mode.value_or("");
  if (m == "raw") {
    models::RawHttpBody b;
    b.type = "RAW";
    b.content = raw.value_or("");
    VORN_TRY(out.FromRawHttpBody(b));
    out.type = "RAW";
  } else if (m == "file") {
    models::BinaryHttpBody b;
    b.type = "FILE";
    if (file) {
      models::HttpFile hf;
      hf.bytes = json::Bytes{file_bytes.value_or("")};
      b.file = std::move(hf);
      if (!file_bytes) unkept->files.push_back("body");
    }
    VORN_TRY(out.FromBinaryHttpBody(b));
    out.type = "FILE";
  } else if (m == "formdata") {
    models::FormDataHttpBody b;
    b.type = "FORM_DATA";
    b.data = std::move(form);
    VORN_TRY(out.FromFormDataHttpBody(b));
    out.type = "FORM_DATA";
  } else if (m == "urlencoded") {
    models::FormURLEncodedHttpBody b;
    b.type = "FORM_URLENCODED";
    b.params = std::move(params);
    VORN_TRY(out.FromFormURLEncodedHttpBody(b));
    out.type = "FORM_URLENCODED";
  } else if (m == "graphql") {
    unkept->graphql = true;
  }
  return out;
}

Result<std::vector<models::HttpHeader>> ImportHeaders(const Value* list) {
  std::vector<models::HttpHeader> out;
  if (!list) return out;
  for (const auto& h : list->array()) {
    if (!h.is_object()) return Fail(NotObject(h, "postman.PostmanHttpHeader"));
    Fields f(h, "PostmanHttpHeader");
    VORN_ASSIGN_OR_RETURN(auto key, f.Text("key"));
    VORN_ASSIGN_OR_RETURN(auto value, f.Text("value"));
    VORN_ASSIGN_OR_RETURN(auto description, f.Text("description"));
    // The published member is "disabled"; "disable" is read too.
    VORN_ASSIGN_OR_RETURN(bool disabled, f.Flag("disabled"));
    VORN_ASSIGN_OR_RETURN(bool disable, f.Flag("disable"));
    models::HttpHeader out_h;
    out_h.key = key.value_or("");
    out_h.value = value.value_or("");
    out_h.description = description.value_or("");
    out_h.enabled = !(disabled || disable);
    out.push_back(std::move(out_h));
  }
  return out;
}

Result<models::HttpRequestDto> ImportRequestItem(const Value& item, const std::string& path,
                                                 const Value* inherited, Unkept* unkept) {
  Fields f(item, "PostmanRequestItem");
  VORN_ASSIGN_OR_RETURN(auto name, f.Text("name"));
  VORN_TRY(f.Text("description"));
  VORN_TRY(f.Text("id"));
  VORN_TRY(f.List("variable", "[]postman.PostmanVariable"));
  VORN_TRY(f.List("event", "[]postman.PostmanEvent"));
  VORN_TRY(f.List("response", "[]postman.PostmanResponse"));
  VORN_ASSIGN_OR_RETURN(const Value* request, f.Object("request", "postman.PostmanRequest"));
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.name = name.value_or("");
  r.path = path;
  r.url = "";
  if (!request) {
    VORN_ASSIGN_OR_RETURN(r.authorization, ImportAuth(inherited, unkept));
    return r;
  }
  Fields rf(*request, "PostmanRequest");
  const Value* url = request->Find("url");
  if (url && url->is_string()) {
    r.url = url->text();
  } else if (url && !url->is_null()) {
    if (!url->is_object())
      return Fail(Mismatch(*url, "PostmanRequest", "url", "postman.PostmanURL"));
    Fields uf(*url, "PostmanURL");
    VORN_ASSIGN_OR_RETURN(auto raw, uf.Text("raw"));
    VORN_TRY(uf.Text("protocol"));
    VORN_TRY(uf.List("path", "[]string"));
    VORN_TRY(uf.List("query", "[]postman.PostmanQueryParam"));
    VORN_TRY(uf.List("variable", "[]postman.PostmanVariable"));
    r.url = raw.value_or("");
  }
  VORN_ASSIGN_OR_RETURN(auto method, rf.Text("method"));
  VORN_TRY(rf.Text("description"));
  VORN_ASSIGN_OR_RETURN(const Value* auth, rf.Object("auth", "postman.PostmanAuth"));
  VORN_ASSIGN_OR_RETURN(const Value* header, rf.List("header", "[]postman.PostmanHttpHeader"));
  VORN_ASSIGN_OR_RETURN(const Value* body, rf.Object("body", "postman.PostmanHttpBody"));
  VORN_TRY(rf.Object("proxy", "postman.PostmanProxyConfig"));
  VORN_TRY(rf.Object("certificate", "postman.PostmanCertificate"));
  r.method = models::HttpMethod(PostmanMethod(method.value_or("")));
  VORN_ASSIGN_OR_RETURN(r.authorization, ImportAuth(EffectiveAuth(auth, inherited), unkept));
  VORN_ASSIGN_OR_RETURN(r.body, ImportBody(body, unkept));
  VORN_ASSIGN_OR_RETURN(r.headers, ImportHeaders(header));
  return r;
}

std::string JoinPath(const std::string& parent, const std::string& name) {
  return (parent == "/" ? "" : parent) + "/" + name;
}

class Walker {
 public:
  explicit Walker(ImportedCollection& out) : out_(out) {}

  // The variables and the scripts of the collection, a folder or a request item (`where`): a
  // collection keeps neither. A script counts when its text is not blank.
  void Variables(const Value& obj, const std::string& where) {
    const Value* vars = obj.Find("variable");
    if (vars != nullptr && vars->is_array()) {
      for (const auto& v : vars->array()) {
        const Value* key = v.is_object() ? v.Find("key") : nullptr;
        NotKept("VARIABLE", where + ": " + (key != nullptr && key->is_string() ? key->text() : ""));
      }
    }
    const Value* events = obj.Find("event");
    if (events == nullptr || !events->is_array()) return;
    for (const auto& e : events->array()) {
      if (!e.is_object() || !HasScriptText(e.Find("script"))) continue;
      const Value* listen = e.Find("listen");
      NotKept("SCRIPT",
              where + ": " + (listen != nullptr && listen->is_string() ? listen->text() : ""));
    }
  }

  // Errors of one element of "item": those of a request item or a folder are wrapped by their
  // record's text; a folder's own items pass theirs up unchanged. `inherited` is the
  // authorization of the folders around it, else of the collection.
  Status Item(const Value& item, const std::string& path, int depth, const Value* inherited) {
    if (!item.is_object()) {
      return Fail(NotObject(item, "map[string]json.RawMessage"));
    }
    if (item.Find("request") != nullptr) {
      Unkept unkept;
      auto r = ImportRequestItem(item, path, inherited, &unkept);
      if (!r) return FailWrap("failed to unmarshal PostmanRequestItem", r.error());
      const std::string where = JoinPath(path, r->name.value_or(""));
      Variables(item, where);
      if (unkept.auth_kind) NotKept("AUTHORIZATION", where + ": " + *unkept.auth_kind);
      if (unkept.graphql) NotKept("GRAPHQL_BODY", where);
      for (const auto& key : unkept.files) NotKept("FILE", where + ": " + key);
      out_.requests->push_back(std::move(*r));
      return {};
    }
    Fields f(item, "PostmanFolder");
    auto fail = [](const Error& e) { return FailWrap("failed to unmarshal PostmanFolder", e); };
    if (depth >= kMaxPostmanFolderDepth) {
      return fail(
          Error(fmt::format("folders nested deeper than {} levels", kMaxPostmanFolderDepth)));
    }
    auto name = f.Text("name");
    if (!name) return fail(name.error());
    auto description = f.Text("description");
    if (!description) return fail(description.error());
    auto items = f.List("item", "postman.PostmanItems");
    if (!items) return fail(items.error());
    for (std::string_view key : {"variable", "event"}) {
      if (auto l = f.List(key, "[]postman.Postman"); !l) return fail(l.error());
    }
    auto auth = f.Object("auth", "postman.PostmanAuth");
    if (!auth) return fail(auth.error());
    models::FolderDto folder;
    folder.type = "FOLDER";
    folder.name = name->value_or("");
    folder.description = description->value_or("");
    folder.path = path;
    out_.folders->push_back(std::move(folder));
    std::string inner = JoinPath(path, name->value_or(""));
    Variables(item, inner);
    if (*items) {
      const Value* passed = EffectiveAuth(*auth, inherited);
      for (const auto& child : (*items)->array()) VORN_TRY(Item(child, inner, depth + 1, passed));
    }
    return {};
  }

 private:
  static bool HasScriptText(const Value* script) {
    const Value* exec = script != nullptr && script->is_object() ? script->Find("exec") : nullptr;
    if (exec == nullptr) return false;
    if (exec->is_string()) return !text::TrimSpace(exec->text()).empty();
    if (!exec->is_array()) return false;
    for (const auto& line : exec->array()) {
      if (line.is_string() && !text::TrimSpace(line.text()).empty()) return true;
    }
    return false;
  }
  void NotKept(std::string kind, std::string name) {
    models::ImportNotKeptDto d;
    d.kind = std::move(kind);
    d.name = std::move(name);
    out_.not_kept.push_back(std::move(d));
  }

  ImportedCollection& out_;
};

Result<ImportedCollection> Import(std::string_view content) {
  auto metadata = [](const Error& e) {
    return FailWrap("failed to unmarshal collection metadata", e);
  };
  VORN_TRY(CheckImportSize(content));
  auto doc = json::Parse(content);
  if (!doc) return metadata(doc.error());
  if (!doc->is_object()) return metadata(NotObject(*doc, "postman.PostmanCollection"));
  Fields f(*doc, "PostmanCollection");
  auto info = f.Object("info", "postman.PostmanCollectionInfo");
  if (!info) return metadata(info.error());
  auto items = f.List("item", "[]json.RawMessage");
  if (!items) return metadata(items.error());
  for (std::string_view key : {"event", "variable"}) {
    if (auto l = f.List(key, "[]postman.Postman"); !l) return metadata(l.error());
  }
  auto auth = f.Object("auth", "postman.PostmanAuth");
  if (!auth) return metadata(auth.error());
  ImportedCollection out;
  out.collection.emplace();
  if (*info) {
    Fields inf(**info, "PostmanCollectionInfo");
    for (std::string_view key : {"_postman_id", "_exporter_id", "schema"}) {
      if (auto t = inf.Text(key); !t) return metadata(t.error());
    }
    auto name = inf.Text("name");
    if (!name) return metadata(name.error());
    auto description = inf.Text("description");
    if (!description) return metadata(description.error());
    out.collection->name = name->value_or("");
    out.collection->description = description->value_or("");
  }
  out.folders.emplace();
  out.requests.emplace();
  Walker w(out);
  w.Variables(*doc, "collection");
  if (*items) {
    for (const auto& item : (*items)->array()) {
      if (auto st = w.Item(item, "/", 0, *auth); !st) {
        return FailWrap("failed to unmarshal collection item", st.error());
      }
    }
  }
  return out;
}

}  // namespace

Result<json::Value> PostmanParser::ParseExport(const CallContext&, const StoredCollection& stored,
                                               const ExportOptions& options) {
  Value info = Value::MakeObject();
  info.object().push_back({"_postman_id", Value::String("")});
  info.object().push_back({"_exporter_id", Value::String("vorn-rest")});
  info.object().push_back({"name", Value::String(stored.collection.name)});
  PutText(info, "description", stored.collection.description);
  info.object().push_back({"schema", Value::String(std::string(kSchema))});
  Value out = Value::MakeObject();
  out.object().push_back({"info", std::move(info)});
  Value items = ExportItems(stored, "/", options.include_secrets);
  out.object().push_back({"item", items.array().empty() ? Value() : std::move(items)});
  return out;
}

Result<ImportedCollection> PostmanParser::ParseImport(std::string_view content) {
  auto got = Import(content);
  if (!got) return FailWrap("Failed to unmarshal postman collection", got.error());
  return got;
}

}  // namespace vorn::core::rest::parser
