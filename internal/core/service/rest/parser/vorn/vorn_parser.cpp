#include "internal/core/service/rest/parser/vorn/vorn_parser.hpp"

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::rest::parser {
namespace {

constexpr std::string_view kImportError = "Cannot represent given content to VoRn collection";

models::ShortUserDto Short(const model::UserEntity& u) {
  models::ShortUserDto s;
  s.id = u.id;
  s.login = u.login;
  return s;
}

template <class T>
Result<json::Value> AsValue(const T& record) {
  VORN_ASSIGN_OR_RETURN(std::string text, EncodeAny(record));
  return json::Parse(text);
}

}  // namespace

Result<json::Value> VornParser::ParseExport(const CallContext&, const StoredCollection& stored,
                                            const ExportOptions& options) {
  VORN_ASSIGN_OR_RETURN(models::CollectionDto dto,
                        CollectionRecord(stored.collection, *users_, *links_));
  dto.empty = true;
  dto.favorite = false;

  json::Value folders = json::Value::MakeArray();
  for (const auto& f : stored.folders) {
    models::FolderDto fd;
    fd.collection = f.collection_id;
    fd.created = f.created_at;
    fd.updated = f.updated_at;
    fd.description = f.description;
    fd.id = f.id;
    fd.name = f.name;
    fd.path = f.context_path;
    fd.type = "";
    VORN_ASSIGN_OR_RETURN(json::Value v, AsValue(fd));
    folders.array().push_back(std::move(v));
  }

  std::optional<models::ShortUserDto> me;
  if (auto u = current_->GetUser()) me = Short(*u);
  json::Value requests = json::Value::MakeArray();
  for (const auto& row : stored.requests) {
    VORN_ASSIGN_OR_RETURN(models::HttpRequestDto r, DecodeRequestRow(row));
    r.author = me;
    if (!options.include_secrets && r.authorization) {
      r.authorization = WithoutSecrets(*r.authorization);
    }
    VORN_ASSIGN_OR_RETURN(json::Value v, AsValue(r));
    requests.array().push_back(std::move(v));
  }

  json::Value out = json::Value::MakeObject();
  VORN_ASSIGN_OR_RETURN(json::Value collection, AsValue(dto));
  out.Set("collection", std::move(collection));
  out.Set("folders", std::move(folders));
  out.Set("requests", std::move(requests));
  return out;
}

Result<ImportedCollection> VornParser::ParseImport(std::string_view content) {
  auto wrap = [](const Error& e) { return FailWrap(kImportError, e); };
  if (auto st = CheckImportSize(content); !st) return wrap(st.error());
  auto doc = json::Parse(content);
  if (!doc) return wrap(doc.error());
  if (!doc->is_object()) {
    return wrap(Error(std::string("json: cannot unmarshal ") +
                      std::string(json::KindName(doc->kind())) +
                      " into Go value of type vorn.VornCollectionExchange"));
  }
  ImportedCollection out;
  if (const auto* v = doc->Find("collection"); v && !v->is_null()) {
    models::CollectionDto c;
    if (auto st = json::DecodeValue(*v, c, models::CollectionDto::kGoType); !st) {
      return wrap(st.error());
    }
    out.collection = std::move(c);
  }
  if (const auto* v = doc->Find("folders"); v && !v->is_null()) {
    std::vector<models::FolderDto> list;
    if (auto st = json::DecodeValue(*v, list, "[]models.FolderDto"); !st) return wrap(st.error());
    out.folders = std::move(list);
  }
  if (const auto* v = doc->Find("requests"); v && !v->is_null()) {
    std::vector<models::HttpRequestDto> list;
    if (auto st = json::DecodeValue(*v, list, "[]models.HttpRequestDto"); !st) {
      return wrap(st.error());
    }
    out.requests = std::move(list);
  }
  return out;
}

}  // namespace vorn::core::rest::parser
