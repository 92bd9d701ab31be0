#include "internal/core/service/rest/collections_service.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <thread>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/repository/row_scan.hpp"
#include "internal/core/repository/transactions.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/rest/common/paths.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::rest {
namespace {

namespace mr = model::rest;
constexpr size_t kMaxDescription = 250;
// An import stores this many folders and requests in one transaction.
constexpr size_t kImportBatch = 200;

models::ShortUserDto Short(const model::UserEntity& u) {
  models::ShortUserDto s;
  s.id = u.id;
  s.login = u.login;
  return s;
}

// "/" and NUL become "_"; the names "." and ".." become underscores.
std::string SafeFolderName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name == "." || name == "..") name.assign(name.size(), '_');
  return name;
}

std::string ChildPath(std::string_view parent, std::string_view name) {
  return (parent == "/" ? std::string() : std::string(parent)) + "/" + std::string(name);
}

std::string Classify(const models::CollectionDto& c, int64_t me) {
  bool author = c.author && c.author->id && *c.author->id == me;
  if (!author) return "COMMON";
  return c.users && !c.users->empty() ? "MANAGED" : "PERSONAL";
}

}  // namespace

CollectionsService::CollectionsService(CollectionsRepositories repos,
                                       std::shared_ptr<service::UserProvider> current,
                                       CollectionFavorites favorites, log::Logger& logger)
    : repos_(std::move(repos)),
      current_(std::move(current)),
      favorites_(std::move(favorites)),
      logger_(logger) {}

Status CollectionsService::CheckCollectionAccess(const mr::CollectionEntity& c, bool read_only) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, current_->GetUser());
  VORN_ASSIGN_OR_RETURN(bool linked, repos_.links->Exists(me.id, c.id));
  if (linked && (read_only || c.author_id == me.id)) return {};
  return Fail(kErrNotAllowed);
}

Result<mr::CollectionEntity> CollectionsService::EnsureCollectionReadAccess(const CallContext&,
                                                                            int64_t collection_id) {
  VORN_ASSIGN_OR_RETURN(auto row, repos_.collections->FindByID(collection_id));
  if (!row) return Fail(kErrCollectionNotFound);
  VORN_TRY(CheckCollectionAccess(*row, true));
  return *row;
}

Result<mr::CollectionEntity> CollectionsService::LoadForWrite(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, repos_.collections->FindByID(id));
  if (!row) return Fail(kErrCollectionNotFound);
  VORN_TRY(CheckCollectionAccess(*row, false));
  return *row;
}

Result<models::CollectionDto> CollectionRecord(const mr::CollectionEntity& c,
                                               repository::UserRepository& users,
                                               repository::rest::UserRestCollectionRepository& links) {
  VORN_ASSIGN_OR_RETURN(auto all, users.FindAll());
  auto find = [&](int64_t id) -> const model::UserEntity* {
    for (const auto& u : all) {
      if (u.id == id) return &u;
    }
    return nullptr;
  };
  models::CollectionDto d;
  const model::UserEntity* author = find(c.author_id);
  d.author = author ? Short(*author) : models::ShortUserDto{};
  VORN_ASSIGN_OR_RETURN(auto linked, links.FindByCollectionID(c.id));
  d.users.emplace();
  for (const auto& l : linked) {
    if (l.user_id == c.author_id) continue;
    if (const auto* u = find(l.user_id)) d.users->push_back(Short(*u));
  }
  d.shared = !d.users->empty();
  d.id = c.id;
  d.name = c.name;
  d.description = c.description;
  d.created = c.created_at;
  d.updated = c.updated_at;
  return d;
}

Result<models::CollectionDto> CollectionsService::ToDTO(const mr::CollectionEntity& c,
                                                        const std::vector<int64_t>* favorites) {
  VORN_ASSIGN_OR_RETURN(models::CollectionDto d, CollectionRecord(c, *repos_.users, *repos_.links));
  d.favorite =
      favorites && std::find(favorites->begin(), favorites->end(), c.id) != favorites->end();
  bool has_root = false;
  auto folders = repos_.folders->FindAllByCollectionAndContextPath(c.id, "/");
  // The requests' outlines: whether one is shown needs none of their content.
  auto requests = repos_.requests->FindOutlinesByCollectionIDAndPath(c.id, "/");
  if (folders && requests) {
    has_root = !folders->empty() || std::any_of(requests->begin(), requests->end(),
                                                [](const auto& r) { return !r.row.internal; });
  } else {
    logger_.Debug("root content visibility check failed",
                  {log::F("collectionId", c.id),
                   log::F("error", (folders ? requests.error() : folders.error()).Text())});
  }
  d.empty = !has_root;
  return d;
}

Result<std::vector<models::CollectionDto>> CollectionsService::GetCollections(
    const CallContext& ctx, bool only_favorites, std::optional<std::string> type) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, current_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto links, repos_.links->FindByUserID(me.id));
  std::vector<int64_t> marks;
  if (favorites_) {
    auto favs = favorites_(ctx);
    if (!favs) {
      logger_.Warn("failed to load collection favorites", {log::Err(favs.error())});
    } else {
      for (const auto& f : *favs) {
        if (!f.resource_path) continue;
        int64_t id = 0;
        const std::string& p = *f.resource_path;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), id);
        if (ec == std::errc() && end == p.data() + p.size() && id > 0) marks.push_back(id);
      }
    }
  }
  std::vector<models::CollectionDto> out;
  for (const auto& l : links) {
    auto row = repos_.collections->FindByID(l.collection_id);
    if (!row || !*row) continue;
    auto dto = ToDTO(**row, &marks);
    if (!dto) continue;
    if (only_favorites && !dto->favorite.value_or(false)) continue;
    if (type && !type->empty() && Classify(*dto, me.id) != *type) continue;
    out.push_back(std::move(*dto));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    bool fa = a.favorite.value_or(false), fb = b.favorite.value_or(false);
    if (fa != fb) return fa;
    return repository::ToLowerUnicode(a.name.value_or("")) <
           repository::ToLowerUnicode(b.name.value_or(""));
  });
  return out;
}

Result<models::CollectionDto> CollectionsService::CreateCollection(
    const CallContext&, const models::CollectionDto& in) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, current_->GetUser());
  std::string name(text::TrimSpace(in.name.value_or("")));
  if (name.empty()) return Fail("collection name is required");
  mr::CollectionEntity c;
  c.name = name;
  c.author_id = me.id;
  c.description = in.description.value_or("").substr(0, kMaxDescription);
  c.created_at = c.updated_at = Time::Now();
  VORN_TRY(repos_.collections->Save(c));
  mr::UserRestCollectionEntity link{0, me.id, c.id};
  VORN_TRY(repos_.links->Save(link));
  return ToDTO(c, nullptr);
}

Result<models::CollectionDto> CollectionsService::UpdateCollection(
    const CallContext&, const models::CollectionDto& in) {
  if (!in.id) return Fail("collection id is required");
  VORN_ASSIGN_OR_RETURN(auto c, LoadForWrite(*in.id));
  if (in.name) {
    std::string name(text::TrimSpace(*in.name));
    if (name.empty()) return Fail("collection name is required");
    c.name = name;
  }
  if (in.description) c.description = in.description->substr(0, kMaxDescription);
  c.updated_at = Time::Now();
  VORN_TRY(repos_.collections->Save(c));
  return ToDTO(c, nullptr);
}

Result<std::vector<model::UserEntity>> CollectionsService::SelectRecipients(
    const mr::CollectionEntity& c, const models::ShareWithUsersDto& to) {
  VORN_ASSIGN_OR_RETURN(auto users, repos_.users->FindAll());
  std::vector<model::UserEntity> out;
  if (!to.user_dtos) return out;
  for (const auto& u : users) {
    if (u.id == c.author_id) continue;
    bool named = std::any_of(to.user_dtos->begin(), to.user_dtos->end(), [&](const auto& e) {
      return e.id && e.login && *e.id == u.id && *e.login == u.login;
    });
    if (named) out.push_back(u);
  }
  return out;
}

Result<models::CollectionDto> CollectionsService::ShareCollection(
    const CallContext&, int64_t id, const models::ShareWithUsersDto& to) {
  VORN_ASSIGN_OR_RETURN(auto c, LoadForWrite(id));
  VORN_ASSIGN_OR_RETURN(auto selected, SelectRecipients(c, to));
  VORN_ASSIGN_OR_RETURN(auto links, repos_.links->FindByCollectionID(id));
  for (const auto& u : selected) {
    VORN_ASSIGN_OR_RETURN(bool linked, repos_.links->Exists(u.id, id));
    if (!linked) {
      mr::UserRestCollectionEntity l{0, u.id, id};
      VORN_TRY(repos_.links->Save(l));
    }
  }
  for (const auto& l : links) {
    bool keep =
        l.user_id == c.author_id || std::any_of(selected.begin(), selected.end(),
                                                [&](const auto& u) { return u.id == l.user_id; });
    if (!keep) {
      VORN_TRY(repos_.links->DeleteByUserAndCollection(l.user_id, id));
    }
  }
  return ToDTO(c, nullptr);
}

Result<models::CollectionDto> CollectionsService::SendCollection(
    const CallContext&, int64_t id, const models::ShareWithUsersDto& to) {
  VORN_ASSIGN_OR_RETURN(auto c, LoadForWrite(id));
  VORN_ASSIGN_OR_RETURN(auto selected, SelectRecipients(c, to));
  for (const auto& u : selected) {
    mr::CollectionEntity copy{0, c.name, u.id, c.description, Time::Now(), Time::Now()};
    VORN_TRY(repos_.collections->Save(copy));
    mr::UserRestCollectionEntity l{0, u.id, copy.id};
    VORN_TRY(repos_.links->Save(l));
  }
  return ToDTO(c, nullptr);
}

Result<std::string> CollectionsService::DeleteCollection(const CallContext&, int64_t id,
                                                         bool force) {
  VORN_ASSIGN_OR_RETURN(auto c, LoadForWrite(id));
  if (!force) {
    VORN_ASSIGN_OR_RETURN(bool folders, repos_.folders->ExistsByCollectionID(id));
    if (folders) return Fail(kErrCollectionBindings);
    VORN_ASSIGN_OR_RETURN(auto links, repos_.links->FindByCollectionID(id));
    if (std::any_of(links.begin(), links.end(),
                    [&](const auto& l) { return l.user_id != c.author_id; })) {
      return Fail(kErrCollectionShared);
    }
  }
  VORN_TRY(RemoveCollection(id));
  return c.name;
}

Status CollectionsService::RemoveCollection(int64_t id) {
  // Nothing of the collection stays behind: its requests with their responses, its folders.
  VORN_ASSIGN_OR_RETURN(auto requests, repos_.requests->FindAllByCollectionID(id));
  for (const auto& r : requests) {
    VORN_TRY(repos_.responses->DeleteByRequestID(r.id));
    VORN_TRY(repos_.requests->DeleteByID(r.id));
  }
  VORN_TRY(repos_.folders->DeleteByCollectionID(id));
  VORN_TRY(repos_.links->DeleteByCollectionID(id));
  return repos_.collections->Delete(id);
}

void CollectionsService::SetExchange(std::shared_ptr<parser::RestParser> parser,
                                     FoldersService* folders, RequestService* requests) {
  parser_ = std::move(parser);
  folders_service_ = folders;
  requests_service_ = requests;
}

Result<models::CollectionDto> CollectionsService::ImportCollection(
    const CallContext& ctx, std::string_view collection_name,
    const std::optional<std::string>& type, std::string_view content) {
  if (!parser_ || !folders_service_ || !requests_service_) {
    return Fail("collection exchange is not configured");
  }
  auto read = parser_->ParseImport(content, type);
  if (!read) return Fail(Error::WrapWith(kErrDocumentRefused, read.error().Text()));
  parser::ImportedCollection parsed = std::move(*read);
  models::CollectionDto record = parsed.collection.value_or(models::CollectionDto{});
  if (!collection_name.empty()) record.name = std::string(collection_name);
  if (text::TrimSpace(record.name.value_or("")).empty()) {
    return Fail(Error::WrapWith(kErrDocumentRefused, "collection name is required"));
  }
  auto run = [&](const std::function<Status()>& fn) {
    return repos_.transactions ? repos_.transactions->Run(fn) : fn();
  };
  models::CollectionDto made;
  VORN_TRY(run([&]() -> Status {
    VORN_ASSIGN_OR_RETURN(made, CreateCollection(ctx, record));
    return {};
  }));
  const int64_t id = *made.id;
  const auto folders = parsed.folders.value_or(std::vector<models::FolderDto>{});
  const auto requests = parsed.requests.value_or(std::vector<models::HttpRequestDto>{});
  int64_t skipped_requests = 0, skipped_folders = 0;
  // The document's absolute folder paths and where their folders were made (names may have
  // been made safe or unique on the way).
  std::map<std::string, std::string, std::less<>> placed{{"/", "/"}};
  auto add_folder = [&](const models::FolderDto& f) -> Status {
    std::string parent = f.path.value_or("");
    if (parent.empty()) parent = "/";
    auto at = placed.find(parent);
    if (at == placed.end()) {
      ++skipped_folders;
      return {};
    }
    std::string real_parent = at->second;
    VORN_ASSIGN_OR_RETURN(
        models::FolderDto folder,
        folders_service_->CreateFolderWithName(
            ctx, id, real_parent, SafeFolderName(f.name.value_or("")), f.description.value_or("")));
    placed[ChildPath(parent, f.name.value_or(""))] =
        AbsolutePath(real_parent, folder.name.value_or(""));
    return {};
  };
  auto add_request = [&](const models::HttpRequestDto& r) {
    std::string path = r.path.value_or("");
    if (path.empty()) path = "/";
    auto at = placed.find(path);
    if (at == placed.end() ||
        !requests_service_->AddRequest(ctx, id, at->second, r.internal.value_or(false), r)) {
      ++skipped_requests;
    }
  };
  // The entries go in in batches, each its own transaction, so that other work reaches the
  // database between them; a failure removes the collection with all that was stored of it.
  const size_t total = folders.size() + requests.size();
  for (size_t from = 0; from < total; from += kImportBatch) {
    auto st = run([&]() -> Status {
      for (size_t i = from; i < std::min(total, from + kImportBatch); ++i) {
        if (i < folders.size()) {
          VORN_TRY(add_folder(folders[i]));
        } else {
          add_request(requests[i - folders.size()]);
        }
      }
      return {};
    });
    // The lock of the database is not fair: without a pause the next batch would take it again
    // before a waiting statement wakes.
    if (st && from + kImportBatch < total)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!st) {
      if (auto undone = run([&] { return RemoveCollection(id); }); !undone) {
        logger_.Error("failed to remove a collection whose import failed",
                      {log::F("collectionId", id), log::Err(undone.error())});
      }
      return Fail(st.error());
    }
  }
  if (skipped_requests > 0 || skipped_folders > 0) {
    logger_.Warn("collection import left entries out",
                 {log::F("collectionId", id), log::F("skippedRequests", skipped_requests),
                  log::F("skippedFolders", skipped_folders)});
  }
  // The answer describes the collection as the import left it, its content included.
  VORN_ASSIGN_OR_RETURN(auto row, repos_.collections->FindByID(id));
  if (row) {
    VORN_ASSIGN_OR_RETURN(made, ToDTO(*row, nullptr));
  }
  made.skipped_requests = skipped_requests;
  if (!parsed.not_kept.empty()) {
    logger_.Info("collection import kept not everything",
                 {log::F("collectionId", id),
                  log::F("notKept", static_cast<int64_t>(parsed.not_kept.size()))});
    made.not_kept = std::move(parsed.not_kept);
  }
  return made;
}

Result<ExportedCollection> CollectionsService::ExportCollection(
    const CallContext& ctx, int64_t id, const std::optional<std::string>& type,
    const parser::ExportOptions& options) {
  if (!parser_) return Fail("collection exchange is not configured");
  VORN_ASSIGN_OR_RETURN(mr::CollectionEntity row, EnsureCollectionReadAccess(ctx, id));
  parser::StoredCollection stored;
  stored.collection = row;
  VORN_ASSIGN_OR_RETURN(stored.requests, repos_.requests->FindAllByCollectionID(id));
  VORN_ASSIGN_OR_RETURN(stored.folders, repos_.folders->FindAllByCollectionID(id));
  VORN_ASSIGN_OR_RETURN(json::Value doc, parser_->ParseExport(ctx, stored, options, type));
  return ExportedCollection{row.name, std::move(doc)};
}

}  // namespace vorn::core::rest
