#include "internal/core/brokers/kafka/schemaregistry/client.hpp"

#include <algorithm>

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_record.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::kafka::schemaregistry {

Status ToJson(json::Writer& w, const Reference& r) {
  return json::WriteRecord(w, r, [](json::FieldWriter& f, const Reference& x) {
    f("name", "string", x.name);
    f("subject", "string", x.subject);
    f("version", "int64", x.version);
  });
}

namespace {

std::string_view Flag(bool b) { return b ? "true" : "false"; }

std::vector<Reference> ReadReferences(const json::Value& obj) {
  std::vector<Reference> out;
  const json::Value* refs = obj.Find("references");
  if (refs == nullptr || !refs->is_array()) return out;
  for (const auto& r : refs->array()) {
    out.push_back({ecosystem::StringMember(r, "name"), ecosystem::StringMember(r, "subject"),
                   ecosystem::IntMember(r, "version")});
  }
  return out;
}

Result<SubjectVersion> ReadSubjectVersion(const json::Value& v, bool consult_snake) {
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kObject, "subject version"));
  SubjectVersion out;
  out.subject = ecosystem::StringMember(v, "subject");
  out.version = ecosystem::IntMember(v, "version");
  out.id = ecosystem::IntMember(v, "id");
  out.schema_type = ecosystem::StringMember(v, "schemaType");
  if (consult_snake && out.schema_type.empty()) {
    out.schema_type = ecosystem::StringMember(v, "schema_type");
  }
  out.schema = ecosystem::StringMember(v, "schema");
  out.references = ReadReferences(v);
  return out;
}

std::string SubjectBody(const SchemaSubject& s) {
  json::Writer w;
  (void)json::WriteRecord(w, s, [](json::FieldWriter& f, const SchemaSubject& r) {
    f("schema", "string", r.schema);
    f("schemaType", "string", r.schema_type, json::Omit::kEmpty);
    f("references", "[]Reference", r.references, json::Omit::kEmpty);
  });
  return w.Take();
}

// The registry's message for an error answer.
std::string ErrorMessage(std::string_view body, int status, std::string_view status_line) {
  if (auto v = json::ParseAnswer(body); v && v->is_object()) {
    std::string msg(text::TrimSpace(ecosystem::StringMember(*v, "message")));
    if (!msg.empty()) return msg;
  }
  std::string_view trimmed = text::TrimSpace(body);
  if (!trimmed.empty()) return fmt::format("schema registry ({}): {}", status, trimmed);
  return fmt::format("schema registry request failed: {}", status_line);
}

Result<std::vector<int64_t>> DecodeVersions(const std::string& body) {
  std::vector<int64_t> out;
  VORN_TRY(json::Decode(body, out, "[]int", nullptr, json::AnswerOptions()));
  return out;
}

Result<std::string> DecodeCompatibilityLevel(const std::string& body) {
  VORN_ASSIGN_OR_RETURN(auto v, ecosystem::ParseJSON(body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kObject, "compatibility info"));
  return ecosystem::StringMember(v, "compatibilityLevel");
}

Result<SubjectVersion> DecodeSubjectVersion(const std::string& body) {
  VORN_ASSIGN_OR_RETURN(auto v, ecosystem::ParseJSON(body));
  return ReadSubjectVersion(v, true);
}

}  // namespace

Error RequestError(int status, std::string message) {
  return Error::WithCode(status, std::move(message));
}

int RequestErrorStatus(const Error& e) {
  int code = e.FindCode();
  return code >= 400 && code <= 599 ? code : 0;
}

Result<std::shared_ptr<Client>> Client::New(
    const std::optional<KafkaSchemaRegistryProperties>& props) {
  if (!props || props->url.empty()) return Fail("schema registry url is not configured");
  VORN_ASSIGN_OR_RETURN(auto http, ecosystem::HttpClient::New(props->url, props->security,
                                                              ecosystem::kSchemaRegistryTimeout));
  auto c = std::make_shared<Client>();
  c->http_ = std::move(http);
  c->props_ = *props;
  c->base_url_ = ecosystem::BaseURL(props->url);
  return c;
}

ecosystem::HttpRequest Client::BuildRequest(std::string_view method, std::string path, Query query,
                                            std::string body, std::string_view content_type) const {
  ecosystem::HttpRequest req;
  req.method = std::string(method);
  req.url = base_url_ + path;
  if (!query.empty()) {
    std::sort(query.begin(), query.end());
    std::string q;
    for (const auto& [k, v] : query) {
      if (!q.empty()) q += "&";
      q += k + "=" + std::string(Flag(v));
    }
    req.url += "?" + q;
  }
  req.body = std::move(body);
  // Custom headers only with a security block; then the credentials; then the content type.
  if (props_.security) {
    ecosystem::ApplyCustomHeaders(req.headers, props_.headers);
    const auto& s = *props_.security;
    if (s.type == "BASIC" && !s.username.empty()) {
      req.headers.Set("Authorization", httpclient::BasicAuth(s.username, s.password));
    } else if (s.type == "BEARER" && !s.token.empty()) {
      req.headers.Set("Authorization", "Bearer " + s.token);
    }
  }
  if (!content_type.empty()) req.headers.Set("Content-Type", content_type);
  return req;
}

Result<Client::Answer> Client::Interpret(Result<ecosystem::HttpResponse> resp) {
  if (!resp) return Fail(resp.error());
  if (resp->status >= 400) {
    return Fail(
        RequestError(resp->status, ErrorMessage(resp->body, resp->status, resp->status_line)));
  }
  return Answer{std::move(resp->body), resp->status};
}

Result<Client::Answer> Client::DoRequest(const CallContext& ctx, std::string_view method,
                                         std::string path, Query query, std::string body,
                                         std::string_view content_type) const {
  auto req = BuildRequest(method, std::move(path), std::move(query), std::move(body), content_type);
  return Interpret(http_->Do(ctx, req));
}

Result<std::vector<std::string>> Client::GetAllSubjects(const CallContext& ctx,
                                                        std::optional<bool> deleted) const {
  Query q;
  if (deleted) q.emplace_back("deleted", *deleted);
  VORN_ASSIGN_OR_RETURN(auto a, DoRequest(ctx, "GET", "/subjects", q, {}, {}));
  std::vector<std::string> out;
  VORN_TRY(json::Decode(a.body, out, "[]string", nullptr, json::AnswerOptions()));
  return out;
}

Result<std::vector<int64_t>> Client::GetSubjectVersions(const CallContext& ctx,
                                                        std::string_view subject,
                                                        std::optional<bool> deleted) const {
  Query q;
  if (deleted) q.emplace_back("deleted", *deleted);
  VORN_ASSIGN_OR_RETURN(
      auto a, DoRequest(ctx, "GET", "/subjects/" + ecosystem::EscapeSegment(subject) + "/versions",
                        q, {}, {}));
  return DecodeVersions(a.body);
}

Result<SubjectVersion> Client::GetSubjectVersion(const CallContext& ctx, std::string_view subject,
                                                 int64_t version,
                                                 std::optional<bool> deleted) const {
  Query q;
  if (deleted) q.emplace_back("deleted", *deleted);
  VORN_ASSIGN_OR_RETURN(auto a, DoRequest(ctx, "GET",
                                          fmt::format("/subjects/{}/versions/{}",
                                                      ecosystem::EscapeSegment(subject), version),
                                          q, {}, {}));
  return DecodeSubjectVersion(a.body);
}

Result<std::string> Client::GetSubjectConfig(const CallContext& ctx, std::string_view subject,
                                             std::optional<bool> default_to_global) const {
  Query q;
  if (default_to_global) q.emplace_back("defaultToGlobal", *default_to_global);
  VORN_ASSIGN_OR_RETURN(
      auto a, DoRequest(ctx, "GET", "/config/" + ecosystem::EscapeSegment(subject), q, {}, {}));
  return DecodeCompatibilityLevel(a.body);
}

Status Client::DeleteSubject(const CallContext& ctx, std::string_view subject,
                             std::optional<bool> permanent) const {
  Query q;
  if (permanent) q.emplace_back("permanent", *permanent);
  VORN_TRY(DoRequest(ctx, "DELETE", "/subjects/" + ecosystem::EscapeSegment(subject), q, {}, {}));
  return {};
}

Status Client::AddSubjectVersion(const CallContext& ctx, std::string_view subject,
                                 const SchemaSubject& body, std::optional<bool> normalize) const {
  Query q;
  if (normalize) q.emplace_back("normalize", *normalize);
  VORN_TRY(DoRequest(ctx, "POST", "/subjects/" + ecosystem::EscapeSegment(subject) + "/versions", q,
                     SubjectBody(body), "application/json"));
  return {};
}

Status Client::DeleteSubjectVersion(const CallContext& ctx, std::string_view subject,
                                    int64_t version, std::optional<bool> permanent) const {
  Query q;
  if (permanent) q.emplace_back("permanent", *permanent);
  VORN_TRY(
      DoRequest(ctx, "DELETE",
                fmt::format("/subjects/{}/versions/{}", ecosystem::EscapeSegment(subject), version),
                q, {}, {}));
  return {};
}

Result<std::vector<SubjectVersion>> Client::GetAllSchemas(const CallContext& ctx,
                                                          std::optional<bool> deleted,
                                                          std::optional<bool> latest_only) const {
  Query q;
  if (deleted) q.emplace_back("deleted", *deleted);
  if (latest_only) q.emplace_back("latestOnly", *latest_only);
  VORN_ASSIGN_OR_RETURN(auto a, DoRequest(ctx, "GET", "/schemas", q, {}, {}));
  VORN_ASSIGN_OR_RETURN(auto v, ecosystem::ParseJSON(a.body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kArray, "[]subject version"));
  std::vector<SubjectVersion> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.array()) {
    VORN_ASSIGN_OR_RETURN(auto sv, ReadSubjectVersion(e, false));
    out.push_back(std::move(sv));
  }
  return out;
}

Result<std::string> Client::UpdateSubjectConfig(const CallContext& ctx, std::string_view subject,
                                                std::string_view mode) const {
  json::Writer w;
  w.BeginObject();
  if (!mode.empty()) {
    w.Key("compatibility");
    w.String(mode);
  }
  w.EndObject();
  VORN_ASSIGN_OR_RETURN(
      auto a, DoRequest(ctx, "PUT", "/config/" + ecosystem::EscapeSegment(subject), {}, w.Take(),
                        "application/json"));
  VORN_ASSIGN_OR_RETURN(auto v, ecosystem::ParseJSON(a.body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kObject, "config"));
  return ecosystem::StringMember(v, "compatibility");
}

Status Client::DeleteSubjectConfig(const CallContext& ctx, std::string_view subject) const {
  VORN_TRY(DoRequest(ctx, "DELETE", "/config/" + ecosystem::EscapeSegment(subject), {}, {}, {}));
  return {};
}

Result<bool> Client::CompatibilityCheck(const CallContext& ctx, std::string_view subject,
                                        int64_t version, const SchemaSubject& body) const {
  VORN_ASSIGN_OR_RETURN(auto a, DoRequest(ctx, "POST",
                                          fmt::format("/compatibility/subjects/{}/versions/{}",
                                                      ecosystem::EscapeSegment(subject), version),
                                          {}, SubjectBody(body), "application/json"));
  VORN_ASSIGN_OR_RETURN(auto v, ecosystem::ParseJSON(a.body));
  VORN_TRY(ecosystem::ExpectKind(v, json::Kind::kObject, "compatibility check"));
  const json::Value* c = v.Find("is_compatible");
  return c != nullptr && c->is_bool() && c->bool_value();
}

Status Client::Ping(const CallContext& ctx) const {
  VORN_TRY(DoRequest(ctx, "GET", "/config", {}, {}, {}));
  return {};
}

std::vector<Client::SubjectRow> Client::FetchSubjectRows(const CallContext& ctx,
                                                         const std::vector<std::string>& subjects,
                                                         size_t max_rows) const {
  std::vector<ecosystem::HttpRequest> reqs;
  reqs.reserve(subjects.size() * 3);
  for (const auto& name : subjects) {
    std::string seg = ecosystem::EscapeSegment(name);
    reqs.push_back(
        BuildRequest("GET", "/subjects/" + seg + "/versions/-1", {{"deleted", false}}, {}, {}));
    reqs.push_back(
        BuildRequest("GET", "/subjects/" + seg + "/versions", {{"deleted", false}}, {}, {}));
    reqs.push_back(BuildRequest("GET", "/config/" + seg, {{"defaultToGlobal", true}}, {}, {}));
  }
  auto answers = http_->DoAll(ctx, reqs, max_rows * 3);
  std::vector<SubjectRow> rows(subjects.size());
  for (size_t i = 0; i < subjects.size(); ++i) {
    auto body = [&](size_t k) -> Result<std::string> {
      VORN_ASSIGN_OR_RETURN(auto a, Interpret(std::move(answers[i * 3 + k])));
      return std::move(a.body);
    };
    if (auto b = body(0))
      rows[i].latest = DecodeSubjectVersion(*b);
    else
      rows[i].latest = Fail(b.error());
    if (auto b = body(1))
      rows[i].versions = DecodeVersions(*b);
    else
      rows[i].versions = Fail(b.error());
    if (auto b = body(2)) {
      rows[i].compatibility = DecodeCompatibilityLevel(*b);
    } else {
      rows[i].compatibility = Fail(b.error());
    }
  }
  return rows;
}

Status Verify(const CallContext& ctx, const std::optional<KafkaSchemaRegistryProperties>& props) {
  if (!props || props->url.empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto c, Client::New(props));
  if (auto st = c->Ping(ctx); !st) {
    return FailWrap("schema registry verification error", st.error());
  }
  return {};
}

}  // namespace vorn::kafka::schemaregistry
