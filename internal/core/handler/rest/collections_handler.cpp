#include "internal/core/handler/rest/collections_handler.hpp"

#include <fmt/format.h>

#include "internal/core/handler/respond.hpp"
#include "internal/core/handler/rest/route_input.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/platform/http/multipart.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::core::handler::rest {
namespace {

namespace cr = core::rest;
constexpr std::string_view kArea = "REST client";

// Uploads up to this size stay in memory; larger ones go to a temporary file.
constexpr std::int64_t kImportMemory = 32 << 20;

bool IsExternalType(std::string_view t) {
  return t == "VORN" || t == "OPENAPI" || t == "POSTMAN" || t == "INSOMNIA";
}

std::optional<std::string> OptionalText(std::string s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(std::move(s));
}

template <class E>
std::string TextOf(const std::optional<E>& v) {
  return v ? v->str() : std::string();
}

Failure CollectionFailure(log::Logger& lg, const Error& e) {
  if (e.Is(cr::kErrCollectionNotFound)) return {404, e.Text()};
  if (e.Is(cr::kErrNotAllowed)) return {403, e.Text()};
  if (e.Is(cr::kErrCollectionShared) || e.Is(cr::kErrCollectionBindings)) return {409, e.Text()};
  if (e.Is(cr::kErrDocumentRefused)) return {400, e.Text()};
  lg.Error("rest collections handler error", {log::Err(e)});
  return {500, "internal error"};
}

Failure FolderFailure(log::Logger& lg, const Error& e) {
  if (e.Is(cr::kErrFolderNotFound)) return {404, e.Text()};
  if (e.Is(cr::kErrInvalidPath) || e.Is(cr::kErrInvalidFolderName)) return {400, e.Text()};
  if (e.Is(cr::kErrDuplicatedFolderName) || e.Is(cr::kErrFolderHasBindings)) {
    return {409, e.Text()};
  }
  if (e.Is(cr::kErrNotAllowed)) return {403, e.Text()};
  if (e.Is(cr::kErrCollectionNotFound)) return {404, e.Text()};
  lg.Error("rest folders handler error", {log::Err(e)});
  return {500, "internal error"};
}

// Each item as a JSON object with its members sorted by name.
Result<std::string> ContentJSON(const std::vector<models::Storable>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    VORN_ASSIGN_OR_RETURN(std::string text, item.MarshalJSON());
    VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(text));
    VORN_ASSIGN_OR_RETURN(std::string sorted, json::Encode(v));
    if (out.size() > 1) out += ',';
    out += sorted;
  }
  return out + "]";
}

// The folder with its members in the interface's order; "path" null at the root.
std::string FolderJSON(const models::FolderDto& f) {
  auto q = [](const std::string& s) { return *json::Encode(s); };
  std::string out = "{";
  auto sep = [&] {
    if (out.size() > 1) out += ',';
  };
  if (f.collection) {
    sep();
    out += "\"collection\":" + std::to_string(*f.collection);
  }
  if (f.created) {
    sep();
    out += "\"created\":" + *json::Encode(*f.created);
  }
  if (f.description) {
    sep();
    out += "\"description\":" + q(*f.description);
  }
  if (f.id) {
    sep();
    out += "\"id\":" + std::to_string(*f.id);
  }
  if (f.name) {
    sep();
    out += "\"name\":" + q(*f.name);
  }
  sep();
  out += "\"path\":" + (f.path ? q(*f.path) : std::string("null"));
  out += ",\"type\":" + q(f.type.str());
  if (f.updated) out += ",\"updated\":" + *json::Encode(*f.updated);
  return out + "}";
}

// The answer of a call that gives a folder: the folder as the operation's document `Ok`.
template <class Ok, class R>
api::Reply<R> FolderReply(log::Logger& lg, const Result<models::FolderDto>& got,
                          api::Reply<R> (*failed)(int, std::string)) {
  if (!got) return Answer(failed, FolderFailure(lg, got.error()));
  return Ok(FolderJSON(*got));
}

// The answer of a call that gives a folder's content: the items as the operation's document `Ok`.
template <class Ok, class R>
api::Reply<R> ContentReply(log::Logger& lg, const Result<std::vector<models::Storable>>& got,
                           api::Reply<R> (*failed)(int, std::string)) {
  if (!got) return Answer(failed, FolderFailure(lg, got.error()));
  auto text = ContentJSON(*got);
  if (!text) return Answer(failed, FolderFailure(lg, text.error()));
  return Ok(std::move(*text));
}

}  // namespace

// Collections.

api::Reply<api::GetCollectionsResponseObject> RestCollectionsHandler::GetCollections(
    const api::CallContext& call, api::GetCollectionsRequestObject r) {
  bool only = Flag(r.params.only_favorites);
  std::string type = TextOf(r.params.type);
  if (!type.empty() && type != "PERSONAL" && type != "COMMON" && type != "MANAGED") {
    return api::GetCollections400JSONResponse("invalid collection type");
  }
  vorn::CallContext ctx = ContextOf(call);
  auto list =
      service_->GetCollections(ctx, only, type.empty() ? std::nullopt : std::optional(type));
  if (!list) {
    logger_.Error("failed to get rest collections", {log::Err(list.error())});
    return api::GetCollections500JSONResponse("internal error");
  }
  std::string out = "[";
  for (const auto& d : *list) {
    std::string content;
    if (d.id) {
      // The root's items as the list names them: no request's content comes with it.
      auto items = folders_->GetOutline(ctx, *d.id, "/");
      if (!items) {
        logger_.Debug("failed to load collection root content",
                      {log::F("collectionId", *d.id), log::Err(items.error())});
      } else if (!items->empty()) {
        auto text = ContentJSON(*items);
        if (text) {
          content = *text;
        } else {
          logger_.Debug("failed to marshal collection content",
                        {log::F("collectionId", *d.id), log::Err(text.error())});
        }
      }
    }
    // The record's members in name order, with the content in its place.
    models::CollectionDto plain = d;
    plain.content.reset();
    std::string rec = *json::Encode(plain);
    if (!content.empty()) {
      size_t at = rec.find(",\"created\":");
      if (at == std::string::npos) at = rec.find("\"created\":") - 1;
      rec.insert(at, ",\"content\":" + content);
    }
    if (out.size() > 1) out += ',';
    out += rec;
  }
  return api::GetCollections200JSONResponse(out + "]");
}

api::Reply<api::CreateCollectionResponseObject> RestCollectionsHandler::CreateCollection(
    const api::CallContext& ctx, api::CreateCollectionRequestObject r) {
  auto got = service_->CreateCollection(ContextOf(ctx), BodyOf(r.body));
  if (!got) return api::CreateCollection400JSONResponse(got.error().Text());
  return api::CreateCollection200JSONResponse(std::move(*got));
}

api::Reply<api::UpdateCollectionResponseObject> RestCollectionsHandler::UpdateCollection(
    const api::CallContext& ctx, api::UpdateCollectionRequestObject r) {
  auto got = service_->UpdateCollection(ContextOf(ctx), BodyOf(r.body));
  if (!got)
    return Answer(api::UpdateCollectionErrorAnswer, CollectionFailure(logger_, got.error()));
  return api::UpdateCollection200JSONResponse(std::move(*got));
}

api::Reply<api::DeleteCollectionResponseObject> RestCollectionsHandler::DeleteCollection(
    const api::CallContext& ctx, api::DeleteCollectionRequestObject r) {
  auto got = service_->DeleteCollection(ContextOf(ctx), r.id, Flag(r.params.force_delete));
  if (!got)
    return Answer(api::DeleteCollectionErrorAnswer, CollectionFailure(logger_, got.error()));
  return api::DeleteCollection200Response();
}

api::Reply<api::ShareCollectionResponseObject> RestCollectionsHandler::ShareCollection(
    const api::CallContext& ctx, api::ShareCollectionRequestObject r) {
  auto got = service_->ShareCollection(ContextOf(ctx), r.id, BodyOf(r.body));
  if (!got) return Answer(api::ShareCollectionErrorAnswer, CollectionFailure(logger_, got.error()));
  return api::ShareCollection200JSONResponse(std::move(*got));
}

api::Reply<api::SendCollectionResponseObject> RestCollectionsHandler::SendCollection(
    const api::CallContext& ctx, api::SendCollectionRequestObject r) {
  auto got = service_->SendCollection(ContextOf(ctx), r.id, BodyOf(r.body));
  if (!got) return Answer(api::SendCollectionErrorAnswer, CollectionFailure(logger_, got.error()));
  return api::SendCollection200JSONResponse(std::move(*got));
}

api::Reply<api::ExportCollectionResponseObject> RestCollectionsHandler::ExportCollection(
    const api::CallContext& ctx, api::ExportCollectionRequestObject r) {
  std::string type = TextOf(r.params.type);
  if (!type.empty() && !IsExternalType(type)) {
    return api::ExportCollection400JSONResponse("invalid external collection type");
  }
  cr::parser::ExportOptions options;
  options.format = TextOf(r.params.format);
  if (options.format.empty()) options.format = "JSON";
  if (options.format != "JSON" && options.format != "YAML") {
    return api::ExportCollection400JSONResponse("invalid document format");
  }
  // "includeSecrets" ("true" or "1") writes the passwords, tokens and secret keys of the
  // requests into the document; without it they are left out.
  options.include_secrets = Flag(r.params.include_secrets);
  auto got = service_->ExportCollection(ContextOf(ctx), r.id, OptionalText(type), options);
  if (!got)
    return Answer(api::ExportCollectionErrorAnswer, CollectionFailure(logger_, got.error()));
  // An exporter that writes its document as text (OpenAPI keeps its members in an order of its
  // own, as JSON or YAML) is answered that text itself, never that text quoted as a JSON string.
  if (got->document.is_string()) return api::ExportCollection200JSONResponse(got->document.text());
  return api::ExportCollection200JSONResponse(json::Serialize(got->document) + "\n");
}

void RestCollectionsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, std::string(kArea), served, "/core/rest/collections");
  g.POST("ImportCollection", "/import", [this](http::Context& c) {
    std::string name = c.QueryParam("collectionName").value_or("");
    std::string type = c.QueryParam("type").value_or("");
    if (!type.empty() && !IsExternalType(type)) {
      return ErrorJSON(c, 400, "invalid external collection type");
    }
    auto reader = http::RequestMultipartReader(c);
    if (!reader) return ErrorJSON(c, 400, "invalid source file");
    auto form = (*reader)->ReadForm(kImportMemory);
    if (!form) return ErrorJSON(c, 400, "invalid source file");
    auto files = form->file.find("source");
    if (files == form->file.end() || files->second.empty()) {
      return ErrorJSON(c, 400, "invalid source file");
    }
    auto content = files->second.front().Open();
    form->RemoveAll();
    if (!content) return ErrorJSON(c, 400, "invalid source file");
    auto got = service_->ImportCollection(ContextOf(c), name, OptionalText(type), *content);
    if (!got && got.error().Is(cr::kErrDocumentRefused)) {
      logger_.Warn("collection import refused", {log::Err(got.error())});
    }
    if (!got) {
      Failure f = CollectionFailure(logger_, got.error());
      return ErrorJSON(c, f.status, f.text);
    }
    return OkJSON(c, *got);
  });
}

// Folders.

api::Reply<api::GetFolderContentResponseObject> RestFoldersHandler::GetFolderContent(
    const api::CallContext& ctx, api::GetFolderContentRequestObject r) {
  return ContentReply<api::GetFolderContent200JSONResponse>(
      logger_,
      service_->GetContent(ContextOf(ctx), r.collection_id, r.params.path.value_or(""),
                           Flag(r.params.show_internal)),
      api::GetFolderContentErrorAnswer);
}

api::Reply<api::GetFolderContentV1ResponseObject> RestFoldersHandler::GetFolderContentV1(
    const api::CallContext& ctx, api::GetFolderContentV1RequestObject r) {
  return ContentReply<api::GetFolderContentV1200JSONResponse>(
      logger_,
      service_->GetContentByFolderID(ContextOf(ctx), r.collection_id,
                                     r.params.folder_id.value_or(0), Flag(r.params.show_internal)),
      api::GetFolderContentV1ErrorAnswer);
}

api::Reply<api::CreateFolderResponseObject> RestFoldersHandler::CreateFolder(
    const api::CallContext& ctx, api::CreateFolderRequestObject r) {
  return FolderReply<api::CreateFolder200JSONResponse>(
      logger_, service_->CreateFolder(ContextOf(ctx), r.collection_id, r.params.path.value_or("")),
      api::CreateFolderErrorAnswer);
}

api::Reply<api::CreateFolderV1ResponseObject> RestFoldersHandler::CreateFolderV1(
    const api::CallContext& ctx, api::CreateFolderV1RequestObject r) {
  return FolderReply<api::CreateFolderV1200JSONResponse>(
      logger_, service_->CreateFolderV1(ContextOf(ctx), r.collection_id, r.params.parent_id),
      api::CreateFolderV1ErrorAnswer);
}

api::Reply<api::DuplicateFolderResponseObject> RestFoldersHandler::DuplicateFolder(
    const api::CallContext& ctx, api::DuplicateFolderRequestObject r) {
  return FolderReply<api::DuplicateFolder200JSONResponse>(
      logger_, service_->DuplicateFolder(ContextOf(ctx), r.collection_id, r.source_folder_id),
      api::DuplicateFolderErrorAnswer);
}

api::Reply<api::RenameFolderResponseObject> RestFoldersHandler::RenameFolder(
    const api::CallContext& ctx, api::RenameFolderRequestObject r) {
  // Path values are decoded as path segments already: "%2F" is "/", "+" stays "+".
  return FolderReply<api::RenameFolder200JSONResponse>(
      logger_, service_->RenameFolder(ContextOf(ctx), r.collection_id, r.folder_id, r.target_name),
      api::RenameFolderErrorAnswer);
}

api::Reply<api::AddFolderDescriptionResponseObject> RestFoldersHandler::AddFolderDescription(
    const api::CallContext& ctx, api::AddFolderDescriptionRequestObject r) {
  return FolderReply<api::AddFolderDescription200JSONResponse>(
      logger_,
      service_->AddFolderDescription(ContextOf(ctx), r.collection_id, r.folder_id,
                                     r.params.description.value_or("")),
      api::AddFolderDescriptionErrorAnswer);
}

api::Reply<api::MoveFolderResponseObject> RestFoldersHandler::MoveFolder(
    const api::CallContext& ctx, api::MoveFolderRequestObject r) {
  return FolderReply<api::MoveFolder200JSONResponse>(
      logger_,
      service_->MoveFolder(ContextOf(ctx), r.collection_id, r.folder_id,
                           r.params.target_path.value_or("")),
      api::MoveFolderErrorAnswer);
}

api::Reply<api::MoveFolderV1ResponseObject> RestFoldersHandler::MoveFolderV1(
    const api::CallContext& ctx, api::MoveFolderV1RequestObject r) {
  return FolderReply<api::MoveFolderV1200JSONResponse>(
      logger_,
      service_->MoveFolderV1(ContextOf(ctx), r.collection_id, r.folder_id,
                             r.params.target_parent_id),
      api::MoveFolderV1ErrorAnswer);
}

api::Reply<api::DeleteFolderResponseObject> RestFoldersHandler::DeleteFolder(
    const api::CallContext& ctx, api::DeleteFolderRequestObject r) {
  if (auto st = service_->DeleteFolder(ContextOf(ctx), r.collection_id, r.folder_id,
                                       Flag(r.params.force_delete));
      !st) {
    return Answer(api::DeleteFolderErrorAnswer, FolderFailure(logger_, st.error()));
  }
  return api::DeleteFolder200Response();
}

}  // namespace vorn::core::handler::rest
