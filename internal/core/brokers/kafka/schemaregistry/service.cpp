#include "internal/core/brokers/kafka/schemaregistry/service.hpp"

#include <chrono>
#include <random>

#include "internal/core/brokers/kafka/schemaregistry/outline.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::kafka::schemaregistry {
namespace {

// The search rule: lower-cased and trimmed; empty matches all; otherwise a lower-cased key that
// contains it.
struct Search {
  explicit Search(std::string_view s) : needle(text::AsciiLower(text::TrimSpace(s))) {}
  bool Matches(std::string_view key) const {
    return needle.empty() || text::AsciiLower(key).find(needle) != std::string::npos;
  }
  std::string needle;
};

std::vector<Reference> ToWire(
    const std::optional<std::vector<models::KafkaSrReferenceInfo>>& refs) {
  std::vector<Reference> out;
  if (!refs) return out;
  for (const auto& r : *refs) {
    out.push_back({r.name.value_or(""), r.subject.value_or(""), r.version.value_or(0)});
  }
  return out;
}

int RandomBelow(int n) {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(gen);
}

}  // namespace

PageCut CutPage(size_t total, int64_t page, int64_t per_page) {
  if (page < 1) page = 1;
  if (per_page < 1) per_page = 25;
  PageCut cut;
  auto size = static_cast<uint64_t>(per_page);
  cut.page_count = static_cast<int64_t>((total + size - 1) / size);
  uint64_t start = static_cast<uint64_t>(page - 1);
  // A start beyond the end (also one that overflows) holds nothing.
  if (start != 0 && size > (UINT64_MAX / start)) return {total, total, cut.page_count};
  start *= size;
  if (start >= total) return {total, total, cut.page_count};
  cut.begin = start;
  cut.end = std::min<uint64_t>(total, start + size);
  return cut;
}

models::KafkaSrSchema SubjectInfoToSchema(const SubjectVersion& v) {
  models::KafkaSrSchema s;
  s.schema_id = v.id;
  s.version = v.version;
  s.schema = v.schema;
  s.schema_type = models::KafkaSrSchemaTypeEnum(ResolveSchemaTypeKind(v.schema_type, v.schema));
  if (!v.references.empty()) {
    std::vector<models::KafkaSrReferenceInfo> refs;
    for (const auto& r : v.references) {
      models::KafkaSrReferenceInfo info;
      info.name = r.name;
      info.subject = r.subject;
      info.version = r.version;
      refs.push_back(std::move(info));
    }
    s.references = std::move(refs);
  }
  return s;
}

Result<Service::Bound> Service::ClientForBroker(std::string_view broker) const {
  VORN_ASSIGN_OR_RETURN(auto b, lookup_->GetBroker(broker));
  if (!b->schema_registry_properties || b->schema_registry_properties->url.empty()) {
    return Failf("schema registry is not configured for broker {}", broker);
  }
  VORN_ASSIGN_OR_RETURN(auto c, Client::New(b->schema_registry_properties));
  return Bound{std::move(b), std::move(c)};
}

Result<SubjectVersion> Service::LatestSchema(const CallContext& ctx, std::string_view broker,
                                             std::string_view subject) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  return bound.client->GetSubjectVersion(ctx, subject, -1, false);
}

Result<models::TopicSchemas> Service::GetTopicSchemas(const CallContext& ctx,
                                                      std::string_view broker,
                                                      std::string_view topic) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  models::TopicSchemas out;
  if (auto k = bound.client->GetSubjectVersion(ctx, fmt::format("{}-key", topic), -1, false)) {
    out.schema_key = SubjectInfoToSchema(*k);
  }
  if (auto v = bound.client->GetSubjectVersion(ctx, fmt::format("{}-value", topic), -1, false)) {
    out.schema_value = SubjectInfoToSchema(*v);
  }
  return out;
}

Result<models::KafkaSrSubjectsResponseDto> Service::GetAllSubjects(const CallContext& ctx,
                                                                   std::string_view broker,
                                                                   std::string_view search,
                                                                   int64_t page,
                                                                   int64_t per_page) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto names, bound.client->GetAllSubjects(ctx, false));
  Search s(search);
  std::vector<std::string> kept;
  for (auto& n : names) {
    if (s.Matches(n)) kept.push_back(std::move(n));
  }
  PageCut cut = CutPage(kept.size(), page, per_page);
  std::vector<std::string> page_names(kept.begin() + static_cast<std::ptrdiff_t>(cut.begin),
                                      kept.begin() + static_cast<std::ptrdiff_t>(cut.end));
  auto rows = bound.client->FetchSubjectRows(ctx, page_names, kMaxRowsInFlight);
  std::vector<models::KafkaSrSubject> subjects;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    if (!row.latest) {
      log_.Warn("sr get subject row",
                {log::F("subject", page_names[i]), log::Err(row.latest.error())});
      continue;
    }
    models::KafkaSrSubject sub;
    sub.subject = page_names[i];
    if (row.versions) sub.available_versions = std::move(*row.versions);
    if (row.compatibility && !row.compatibility->empty()) {
      sub.compatibility = models::KafkaSrCompatibilityModeEnum(*row.compatibility);
    }
    sub.latest_version = row.latest->version;
    sub.schema_type = models::KafkaSrSchemaTypeEnum(
        ResolveSchemaTypeKind(row.latest->schema_type, row.latest->schema));
    subjects.push_back(std::move(sub));
  }
  models::KafkaSrSubjectsResponseDto out;
  out.page_count = cut.page_count;
  out.subjects = std::move(subjects);
  return out;
}

Status Service::DeleteSubject(const CallContext& ctx, std::string_view broker,
                              std::string_view subject) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_TRY(bound.client->DeleteSubject(ctx, subject, false));
  if (bound.broker->schema_registry_properties->force_delete) {
    return bound.client->DeleteSubject(ctx, subject, true);
  }
  return {};
}

Status Service::DeleteSubjectVersion(const CallContext& ctx, std::string_view broker,
                                     std::string_view subject, int64_t version) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_TRY(bound.client->DeleteSubjectVersion(ctx, subject, version, false));
  if (bound.broker->schema_registry_properties->force_delete) {
    return bound.client->DeleteSubjectVersion(ctx, subject, version, true);
  }
  return {};
}

Result<models::KafkaSrSchemasVersionsResponseDto> Service::GetAllSchemasVersions(
    const CallContext& ctx, std::string_view broker, std::string_view subject,
    std::string_view search, int64_t page, int64_t per_page) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto names, bound.client->GetAllSubjects(ctx, false));
  if (std::find(names.begin(), names.end(), subject) == names.end()) {
    return Failf("subject {} does not exist", subject);
  }
  VORN_ASSIGN_OR_RETURN(auto all, bound.client->GetAllSchemas(ctx, true, false));
  Search s(search);
  std::vector<SubjectVersion> kept;
  for (auto& v : all) {
    if (v.subject == subject && s.Matches(std::to_string(v.version))) kept.push_back(std::move(v));
  }
  PageCut cut = CutPage(kept.size(), page, per_page);
  std::vector<models::KafkaSrSchema> versions;
  for (size_t i = cut.begin; i < cut.end; ++i) versions.push_back(SubjectInfoToSchema(kept[i]));
  models::KafkaSrSchemasVersionsResponseDto out;
  out.page_count = cut.page_count;
  out.versions = std::move(versions);
  return out;
}

Result<models::KafkaSrSchema> Service::GetSchemaForSubjectVersion(const CallContext& ctx,
                                                                  std::string_view broker,
                                                                  std::string_view subject,
                                                                  int64_t version) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto v, bound.client->GetSubjectVersion(ctx, subject, version, false));
  return SubjectInfoToSchema(v);
}

Status Service::CreateSubjectVersion(const CallContext& ctx, std::string_view broker,
                                     std::string_view subject,
                                     const models::KafkaSrNewVersionRequest& req) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  SchemaSubject body{req.schema, std::string(req.schema_type.str()), ToWire(req.references)};
  return bound.client->AddSubjectVersion(ctx, subject, body, req.normalize);
}

Result<models::KafkaSrSubjectConfig> Service::GetSubjectConfig(const CallContext& ctx,
                                                               std::string_view broker,
                                                               std::string_view subject) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto versions, bound.client->GetSubjectVersions(ctx, subject, false));
  VORN_ASSIGN_OR_RETURN(auto latest, bound.client->GetSubjectVersion(ctx, subject, -1, false));
  VORN_ASSIGN_OR_RETURN(auto level, bound.client->GetSubjectConfig(ctx, subject, true));
  models::KafkaSrSubjectConfig out;
  if (!level.empty()) out.compatibility = models::KafkaSrCompatibilityModeEnum(level);
  out.version_count = static_cast<int64_t>(versions.size());
  out.schema_type =
      models::KafkaSrSchemaTypeEnum(ResolveSchemaTypeKind(latest.schema_type, latest.schema));
  out.key_schema_id = latest.id;
  out.schema = latest.schema;
  out.versions = std::move(versions);
  return out;
}

Result<models::KafkaSrConfig> Service::CustomizeSubjectConfig(
    const CallContext& ctx, std::string_view broker, std::string_view subject,
    const std::optional<models::KafkaSrConfig>& req) const {
  if (!req || !req->compatibility) return Fail("compatibility is required");
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto mode,
                        bound.client->UpdateSubjectConfig(ctx, subject, req->compatibility->str()));
  models::KafkaSrConfig out;
  out.compatibility = models::KafkaSrCompatibilityModeEnum(mode);
  return out;
}

Status Service::ResetSubjectConfig(const CallContext& ctx, std::string_view broker,
                                   std::string_view subject) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  return bound.client->DeleteSubjectConfig(ctx, subject);
}

Result<models::KafkaSrGetStructureForSubjectVersionResponse> Service::GetStructureForSubjectVersion(
    const CallContext& ctx, std::string_view broker, std::string_view subject, int64_t version,
    int64_t page, std::string_view search, int64_t per_page) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto v, bound.client->GetSubjectVersion(ctx, subject, version, false));
  auto objects = ParseSchemaStructure(v.schema, ResolveSchemaTypeKind(v.schema_type, v.schema));
  Search s(search);
  std::vector<models::KafkaSrObject> kept;
  for (auto& o : objects) {
    if (s.Matches(o.name.value_or(""))) kept.push_back(std::move(o));
  }
  models::KafkaSrGetStructureForSubjectVersionResponse out;
  int64_t p = page < 1 ? 1 : page;
  int64_t size = per_page < 1 ? 25 : per_page;
  // A page that starts past the end answers a page count of 0.
  auto start = static_cast<uint64_t>(p - 1);
  if ((start != 0 && static_cast<uint64_t>(size) > UINT64_MAX / start) ||
      start * static_cast<uint64_t>(size) > kept.size()) {
    out.objects = std::vector<models::KafkaSrObject>{};
    out.page_count = 0;
    return out;
  }
  PageCut cut = CutPage(kept.size(), p, size);
  out.objects = std::vector<models::KafkaSrObject>(
      std::make_move_iterator(kept.begin() + static_cast<std::ptrdiff_t>(cut.begin)),
      std::make_move_iterator(kept.begin() + static_cast<std::ptrdiff_t>(cut.end)));
  out.page_count = cut.page_count;
  return out;
}

Result<std::vector<std::string>> Service::CheckCompatibilityModesAgainst(
    const CallContext& ctx, std::string_view broker, std::string_view subject, int64_t version,
    const models::KafkaSrCompatibilityCheckRequest& req) const {
  VORN_ASSIGN_OR_RETURN(auto bound, ClientForBroker(broker));
  const Client& c = *bound.client;
  VORN_ASSIGN_OR_RETURN(auto base, c.GetSubjectVersion(ctx, subject, version, false));
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::string temp = fmt::format("{}-temp-compat-{}-{}", subject, now, RandomBelow(10000));
  SchemaSubject base_body{base.schema, ResolveSchemaTypeKind(base.schema_type, base.schema),
                          base.references};
  VORN_TRY(c.AddSubjectVersion(ctx, temp, base_body, false));
  // From here on the temporary subject is removed on every way out, also when the request has
  // been given up (the removal runs under a context of its own, bounded by the time limit).
  struct Cleanup {
    const Client& c;
    const std::string& temp;
    ~Cleanup() {
      CallContext bg;
      if (c.DeleteSubject(bg, temp, false)) (void)c.DeleteSubject(bg, temp, true);
    }
  } cleanup{c, temp};
  SchemaSubject candidate{req.schema, std::string(req.schema_type.str()), ToWire(req.references)};
  std::vector<std::string> out;
  for (std::string_view mode : kProbedModes) {
    if (!c.UpdateSubjectConfig(ctx, temp, mode)) continue;
    auto ok = c.CompatibilityCheck(ctx, temp, 1, candidate);
    if (ok && *ok) out.emplace_back(mode);
  }
  return out;
}

}  // namespace vorn::kafka::schemaregistry
