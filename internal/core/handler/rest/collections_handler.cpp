#include "internal/core/handler/rest/collections_handler.hpp"

#include <fmt/format.h>

#include "internal/core/handler/respond.hpp"
#include "internal/core/handler/rest/route_input.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/platform/http/multipart.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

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

}  // namespace

Status RestCollectionsHandler::MapErr(http::Context& c, const Error& e) {
  if (e.Is(cr::kErrCollectionNotFound)) return ErrorJSON(c, 404, e.Text());
  if (e.Is(cr::kErrNotAllowed)) return ErrorJSON(c, 403, e.Text());
  if (e.Is(cr::kErrCollectionShared) || e.Is(cr::kErrCollectionBindings)) {
    return ErrorJSON(c, 409, e.Text());
  }
  logger_.Error("rest collections handler error", {log::Err(e)});
  return ErrorJSON(c, 500, "internal error");
}

Status RestFoldersHandler::MapErr(http::Context& c, const Error& e) {
  if (e.Is(cr::kErrFolderNotFound)) return ErrorJSON(c, 404, e.Text());
  if (e.Is(cr::kErrInvalidPath) || e.Is(cr::kErrInvalidFolderName)) {
    return ErrorJSON(c, 400, e.Text());
  }
  if (e.Is(cr::kErrDuplicatedFolderName) || e.Is(cr::kErrFolderHasBindings)) {
    return ErrorJSON(c, 409, e.Text());
  }
  if (e.Is(cr::kErrNotAllowed)) return ErrorJSON(c, 403, e.Text());
  if (e.Is(cr::kErrCollectionNotFound)) return ErrorJSON(c, 404, e.Text());
  logger_.Error("rest folders handler error", {log::Err(e)});
  return ErrorJSON(c, 500, "internal error");
}

void RestCollectionsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, std::string(kArea), served, "/core/rest/collections");
  g.GET("GetCollections", "", [this](http::Context& c) {
    bool only = Flag(c, "onlyFavorites");
    std::string type = c.QueryParam("type").value_or("");
    if (!type.empty() && type != "PERSONAL" && type != "COMMON" && type != "MANAGED") {
      return ErrorJSON(c, 400, "invalid collection type");
    }
    vorn::CallContext ctx = ContextOf(c);
    auto list =
        service_->GetCollections(ctx, only, type.empty() ? std::nullopt : std::optional(type));
    if (!list) {
      logger_.Error("failed to get rest collections", {log::Err(list.error())});
      return ErrorJSON(c, 500, "internal error");
    }
    std::string out = "[";
    for (const auto& d : *list) {
      std::string content;
      if (d.id) {
        auto items = folders_->GetContent(ctx, *d.id, "/", false);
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
    return c.JSON(200, out + "]");
  });
  g.POST("CreateCollection", "", [this](http::Context& c) {
    auto body = Body<models::CollectionDto>(c);
    if (!body) return ErrorJSON(c, 400, "invalid request body");
    auto got = service_->CreateCollection(ContextOf(c), *body);
    if (!got) return ErrorJSON(c, 400, got.error().Text());
    return OkJSON(c, *got);
  });
  g.PUT("UpdateCollection", "", [this](http::Context& c) {
    auto body = Body<models::CollectionDto>(c);
    if (!body) return ErrorJSON(c, 400, "invalid request body");
    auto got = service_->UpdateCollection(ContextOf(c), *body);
    if (!got) return MapErr(c, got.error());
    return OkJSON(c, *got);
  });
  g.DELETE("DeleteCollection", "/:id", [this](http::Context& c) {
    auto id = ParseInt64(c.Param("id"));
    if (!id) return ErrorJSON(c, 400, "invalid id");
    auto got = service_->DeleteCollection(ContextOf(c), *id, Flag(c, "forceDelete"));
    if (!got) return MapErr(c, got.error());
    return c.NoContent(200);
  });
  auto share = [this](bool copy) {
    return [this, copy](http::Context& c) {
      auto id = ParseInt64(c.Param("id"));
      if (!id) return ErrorJSON(c, 400, "invalid id");
      auto body = Body<models::ShareWithUsersDto>(c);
      if (!body) return ErrorJSON(c, 400, "invalid request body");
      auto got = copy ? service_->SendCollection(ContextOf(c), *id, *body)
                      : service_->ShareCollection(ContextOf(c), *id, *body);
      if (!got) return MapErr(c, got.error());
      return OkJSON(c, *got);
    };
  };
  g.POST("ShareCollection", "/share/:id", share(false));
  g.POST("SendCollection", "/send/:id", share(true));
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
    if (!got) return MapErr(c, got.error());
    return OkJSON(c, *got);
  });
  g.GET("ExportCollection", "/:id/export", [this](http::Context& c) {
    auto id = ParseInt64(c.Param("id"));
    if (!id) return ErrorJSON(c, 400, "invalid id");
    std::string type = c.QueryParam("type").value_or("");
    if (!type.empty() && !IsExternalType(type)) {
      return ErrorJSON(c, 400, "invalid external collection type");
    }
    cr::parser::ExportOptions options;
    options.format = c.QueryParam("format").value_or("");
    if (options.format.empty()) options.format = "JSON";
    if (options.format != "JSON" && options.format != "YAML") {
      return ErrorJSON(c, 400, "invalid document format");
    }
    // "includeSecrets" ("true" or "1") writes the passwords, tokens and secret keys of the
    // requests into the document; without it they are left out.
    options.include_secrets = Flag(c, "includeSecrets");
    auto got = service_->ExportCollection(ContextOf(c), *id, OptionalText(type), options);
    if (!got) return MapErr(c, got.error());
    return c.JSON(200, json::Serialize(got->document) + "\n");
  });
}

void RestFoldersHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, std::string(kArea), served, "/core/rest");
  auto folder_answer = [this](http::Context& c, const Result<models::FolderDto>& got) {
    if (!got) return MapErr(c, got.error());
    return c.JSON(200, FolderJSON(*got));
  };
  auto content_answer = [this](http::Context& c, const Result<std::vector<models::Storable>>& got) {
    if (!got) return MapErr(c, got.error());
    auto text = ContentJSON(*got);
    if (!text) return MapErr(c, text.error());
    return c.JSON(200, *text);
  };

#define VORN_ID(var, name)              \
  auto var = ParseInt64(c.Param(name)); \
  if (!var) return ErrorJSON(c, 400, "invalid " name);
#define VORN_OPT_ID(var, name)         \
  auto var = OptionalQueryID(c, name); \
  if (!var) return ErrorJSON(c, 400, var.error().Text());

  g.GET("GetFolderContent", "/folders/:collectionId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    return content_answer(
        c, service_->GetContent(ContextOf(c), *cid, c.QueryParam("path").value_or(""),
                                Flag(c, "showInternal")));
  });
  g.POST("CreateFolder", "/folders/:collectionId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    return folder_answer(
        c, service_->CreateFolder(ContextOf(c), *cid, c.QueryParam("path").value_or("")));
  });
  g.POST("DuplicateFolder", "/folders/:collectionId/duplicate/:sourceFolderId",
         [=, this](http::Context& c) {
           VORN_ID(cid, "collectionId");
           VORN_ID(src, "sourceFolderId");
           return folder_answer(c, service_->DuplicateFolder(ContextOf(c), *cid, *src));
         });
  g.PUT("RenameFolder", "/folders/:collectionId/:folderId/rename/:targetName",
        [=, this](http::Context& c) {
          VORN_ID(cid, "collectionId");
          VORN_ID(fid, "folderId");
          // Params are decoded as path segments already: "%2F" is "/", "+" stays "+".
          return folder_answer(
              c, service_->RenameFolder(ContextOf(c), *cid, *fid, c.Param("targetName")));
        });
  g.PUT("AddFolderDescription", "/folders/:collectionId/:folderId/describe",
        [=, this](http::Context& c) {
          VORN_ID(cid, "collectionId");
          VORN_ID(fid, "folderId");
          return folder_answer(
              c, service_->AddFolderDescription(ContextOf(c), *cid, *fid,
                                                c.QueryParam("description").value_or("")));
        });
  g.PATCH("MoveFolder", "/folders/:collectionId/:folderId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    VORN_ID(fid, "folderId");
    return folder_answer(
        c, service_->MoveFolder(ContextOf(c), *cid, *fid, c.QueryParam("targetPath").value_or("")));
  });
  g.DELETE("DeleteFolder", "/folders/:collectionId/:folderId", [this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    VORN_ID(fid, "folderId");
    if (auto st = service_->DeleteFolder(ContextOf(c), *cid, *fid, Flag(c, "forceDelete")); !st) {
      return MapErr(c, st.error());
    }
    return c.NoContent(200);
  });
  g.GET("GetFolderContentV1", "/v1/folders/:collectionId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    VORN_OPT_ID(fid, "folderId");
    return content_answer(c, service_->GetContentByFolderID(ContextOf(c), *cid, fid->value_or(0),
                                                            Flag(c, "showInternal")));
  });
  g.POST("CreateFolderV1", "/v1/folders/:collectionId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    VORN_OPT_ID(parent, "parentId");
    return folder_answer(c, service_->CreateFolderV1(ContextOf(c), *cid, *parent));
  });
  g.PATCH("MoveFolderV1", "/v1/folders/:collectionId/:folderId", [=, this](http::Context& c) {
    VORN_ID(cid, "collectionId");
    VORN_ID(fid, "folderId");
    VORN_OPT_ID(parent, "targetParentId");
    return folder_answer(c, service_->MoveFolderV1(ContextOf(c), *cid, *fid, *parent));
  });
#undef VORN_ID
#undef VORN_OPT_ID
}

}  // namespace vorn::core::handler::rest
