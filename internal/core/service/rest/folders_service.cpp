#include "internal/core/service/rest/folders_service.hpp"

#include <algorithm>
#include <map>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/paths.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::rest {
namespace {

namespace mr = model::rest;
constexpr size_t kMaxDescription = 250;

std::string Cut(std::string_view s) { return std::string(s.substr(0, kMaxDescription)); }

bool InSubTree(std::string_view context_path, std::string_view abs) {
  return context_path == abs ||
         (context_path.size() > abs.size() && context_path.substr(0, abs.size()) == abs &&
          context_path[abs.size()] == '/');
}

}  // namespace

FoldersService::FoldersService(std::shared_ptr<CollectionsService> collections,
                               std::shared_ptr<repository::rest::RestFoldersRepository> folders,
                               std::shared_ptr<repository::rest::RestRequestRepository> requests,
                               std::shared_ptr<repository::rest::RestResponseRepository> responses,
                               std::shared_ptr<repository::UserRepository> users)
    : collections_(std::move(collections)),
      folders_(std::move(folders)),
      requests_(std::move(requests)),
      responses_(std::move(responses)),
      users_(std::move(users)) {}

Status FoldersService::ValidatePath(int64_t collection_id, std::string_view path) {
  std::string_view p = text::TrimSpace(path);
  if (p.empty() || p.front() != '/') return Fail(kErrInvalidPath);
  if (p == "/") return {};
  VORN_ASSIGN_OR_RETURN(auto found, folders_->FindByCollectionContextAndName(
                                        collection_id, ParentPath(p), ParentName(p)));
  if (!found) return Fail(kErrInvalidPath);
  return {};
}

Result<std::optional<mr::FolderEntity>> FoldersService::GetFolderByAbsolutePath(
    const CallContext&, int64_t collection_id, std::string_view path) {
  if (path.empty() || path == "/") return std::optional<mr::FolderEntity>();
  VORN_TRY(ValidatePath(collection_id, path));
  VORN_ASSIGN_OR_RETURN(auto found, folders_->FindByCollectionContextAndName(
                                        collection_id, ParentPath(path), ParentName(path)));
  if (!found) return Fail(kErrFolderNotFound);
  return found;
}

Result<std::string> FoldersService::FolderAbsolutePath(const CallContext&, int64_t folder_id) {
  if (folder_id == 0) return std::string("/");
  VORN_ASSIGN_OR_RETURN(auto row, folders_->FindByID(folder_id));
  if (!row) return Fail(kErrFolderNotFound);
  return AbsolutePath(row->context_path, row->name);
}

Result<mr::FolderEntity> FoldersService::GetFolderInCollection(int64_t collection_id, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, folders_->FindByID(id));
  if (!row || row->collection_id != collection_id) return Fail(kErrFolderNotFound);
  return *row;
}

models::FolderDto FoldersService::ToDTO(const mr::FolderEntity& f, int64_t collection_id) {
  models::FolderDto d;
  d.type = "FOLDER";
  d.collection = collection_id;
  d.created = f.created_at;
  d.updated = f.updated_at;
  d.description = f.description;
  d.id = f.id;
  d.name = f.name;
  if (f.context_path != "/") d.path = f.context_path;
  return d;
}

Result<std::vector<std::string>> FoldersService::NamesAt(int64_t collection_id,
                                                         const std::string& path) {
  VORN_ASSIGN_OR_RETURN(auto rows,
                        folders_->FindAllByCollectionAndContextPath(collection_id, path));
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  return names;
}

Result<std::vector<models::Storable>> FoldersService::FolderItems(const CallContext& ctx,
                                                                  int64_t collection_id,
                                                                  std::string_view path) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_TRY(ValidatePath(collection_id, path));
  std::vector<models::Storable> out;
  VORN_ASSIGN_OR_RETURN(auto folders,
                        folders_->FindAllByCollectionAndContextPath(collection_id, path));
  for (const auto& f : folders) {
    models::Storable item;
    VORN_TRY(item.FromFolderDto(ToDTO(f, collection_id)));
    item.type = "FOLDER";
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<models::Storable>> FoldersService::GetContent(const CallContext& ctx,
                                                                 int64_t collection_id,
                                                                 std::string_view path,
                                                                 bool show_internal) {
  VORN_ASSIGN_OR_RETURN(auto out, FolderItems(ctx, collection_id, path));
  VORN_ASSIGN_OR_RETURN(auto requests,
                        requests_->FindAllByCollectionIDAndPath(collection_id, path));
  for (const auto& r : requests) {
    if (r.internal && !show_internal) continue;
    auto dto = DecodeRequestRow(r);
    if (!dto) continue;
    if (users_) {
      if (auto u = users_->FindByID(r.author_id); u && *u) {
        models::ShortUserDto author;
        author.id = (*u)->id;
        author.login = (*u)->login;
        dto->author = std::move(author);
      }
    }
    if (auto n = requests_->CountResponses(r.id)) dto->has_saved_responses = *n > 0;
    models::Storable item;
    if (!item.FromHttpRequestDto(*dto)) continue;
    item.type = "REQUEST";
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<models::Storable>> FoldersService::GetOutline(const CallContext& ctx,
                                                                 int64_t collection_id,
                                                                 std::string_view path) {
  VORN_ASSIGN_OR_RETURN(auto out, FolderItems(ctx, collection_id, path));
  VORN_ASSIGN_OR_RETURN(auto requests,
                        requests_->FindOutlinesByCollectionIDAndPath(collection_id, path));
  std::map<int64_t, std::optional<models::ShortUserDto>> authors;
  for (const auto& [r, has_responses] : requests) {
    if (r.internal) continue;
    models::HttpRequestDto dto;
    dto.type = "REQUEST";
    dto.id = r.id;
    dto.name = r.name;
    dto.url = r.url;
    dto.path = r.path;
    dto.internal = r.internal;
    dto.method = models::HttpMethod(r.method.String());
    dto.updated = r.updated_at;
    dto.has_saved_responses = has_responses;
    auto [author, fresh] = authors.try_emplace(r.author_id);
    if (fresh && users_) {
      if (auto u = users_->FindByID(r.author_id); u && *u) {
        models::ShortUserDto a;
        a.id = (*u)->id;
        a.login = (*u)->login;
        author->second = std::move(a);
      }
    }
    dto.author = author->second;
    models::Storable item;
    if (!item.FromHttpRequestDto(dto)) continue;
    item.type = "REQUEST";
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<models::Storable>> FoldersService::GetContentByFolderID(const CallContext& ctx,
                                                                           int64_t collection_id,
                                                                           int64_t folder_id,
                                                                           bool show_internal) {
  VORN_ASSIGN_OR_RETURN(std::string path, FolderAbsolutePath(ctx, folder_id));
  return GetContent(ctx, collection_id, path, show_internal);
}

Result<models::FolderDto> FoldersService::CreateFolderWithName(const CallContext&,
                                                               int64_t collection_id,
                                                               std::string_view parent_path,
                                                               std::string_view name,
                                                               std::string_view description) {
  VORN_ASSIGN_OR_RETURN(auto taken, NamesAt(collection_id, std::string(parent_path)));
  mr::FolderEntity f;
  f.collection_id = collection_id;
  f.context_path = std::string(parent_path);
  f.name = UniqueName(name, taken);
  f.description = Cut(description);
  f.created_at = f.updated_at = Time::Now();
  VORN_TRY(folders_->Save(f));
  return ToDTO(f, collection_id);
}

Result<models::FolderDto> FoldersService::CreateFolder(const CallContext& ctx,
                                                       int64_t collection_id,
                                                       std::string_view parent_path) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_TRY(ValidatePath(collection_id, parent_path));
  return CreateFolderWithName(ctx, collection_id, parent_path, "New Folder", "");
}

Result<models::FolderDto> FoldersService::CreateFolderV1(const CallContext& ctx,
                                                         int64_t collection_id,
                                                         std::optional<int64_t> parent_id) {
  VORN_ASSIGN_OR_RETURN(std::string path, FolderAbsolutePath(ctx, parent_id.value_or(0)));
  return CreateFolder(ctx, collection_id, path);
}

Result<models::FolderDto> FoldersService::AddFolderDescription(const CallContext& ctx,
                                                               int64_t collection_id,
                                                               int64_t folder_id,
                                                               std::string_view description) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_ASSIGN_OR_RETURN(auto f, GetFolderInCollection(collection_id, folder_id));
  f.description = Cut(description);
  f.updated_at = Time::Now();
  VORN_TRY(folders_->Save(f));
  return ToDTO(f, collection_id);
}

Status FoldersService::CopyFolderTree(int64_t collection_id, const mr::FolderEntity& source,
                                      const mr::FolderEntity& target) {
  VORN_ASSIGN_OR_RETURN(auto children,
                        folders_->FindAllByCollectionAndContextPath(
                            collection_id, AbsolutePath(source.context_path, source.name)));
  const std::string under = AbsolutePath(target.context_path, target.name);
  for (const auto& child : children) {
    VORN_ASSIGN_OR_RETURN(auto taken, NamesAt(collection_id, under));
    mr::FolderEntity copy;
    copy.collection_id = collection_id;
    copy.context_path = under;
    copy.name = UniqueName(child.name, taken);
    copy.description = child.description;
    copy.created_at = copy.updated_at = Time::Now();
    VORN_TRY(folders_->Save(copy));
    VORN_TRY(CopyFolderTree(collection_id, child, copy));
  }
  return {};
}

Result<models::FolderDto> FoldersService::DuplicateFolder(const CallContext& ctx,
                                                          int64_t collection_id,
                                                          int64_t source_id) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_ASSIGN_OR_RETURN(auto source, GetFolderInCollection(collection_id, source_id));
  VORN_ASSIGN_OR_RETURN(auto taken, NamesAt(collection_id, source.context_path));
  mr::FolderEntity copy;
  copy.collection_id = collection_id;
  copy.context_path = source.context_path;
  copy.name = UniqueName(source.name, taken);
  copy.description = source.description;
  copy.created_at = copy.updated_at = Time::Now();
  VORN_TRY(folders_->Save(copy));
  VORN_TRY(CopyFolderTree(collection_id, source, copy));
  return ToDTO(copy, collection_id);
}

Result<std::vector<mr::FolderEntity>> FoldersService::SubTree(int64_t collection_id,
                                                              const std::string& abs_path) {
  VORN_ASSIGN_OR_RETURN(auto rows,
                        folders_->FindAllByCollectionAndContextPathPrefix(collection_id, abs_path));
  std::vector<mr::FolderEntity> out;
  for (auto& r : rows) {
    if (InSubTree(r.context_path, abs_path)) out.push_back(std::move(r));
  }
  return out;
}

// Folders and requests of the sub-tree at `from` are moved to `to`.
Status FoldersService::RewriteSubTree(int64_t collection_id, const std::string& from,
                                      const std::string& to) {
  VORN_ASSIGN_OR_RETURN(auto tree, SubTree(collection_id, from));
  for (auto& f : tree) {
    f.context_path = to + f.context_path.substr(from.size());
    f.updated_at = Time::Now();
    VORN_TRY(folders_->Save(f));
  }
  VORN_ASSIGN_OR_RETURN(auto requests, requests_->FindAllUnderPath(collection_id, from));
  for (auto& r : requests) {
    r.path = to + r.path.substr(from.size());
    VORN_TRY(requests_->Save(r));
  }
  return {};
}

Result<models::FolderDto> FoldersService::MoveFolder(const CallContext& ctx, int64_t collection_id,
                                                     int64_t folder_id,
                                                     std::string_view target_path) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_TRY(ValidatePath(collection_id, target_path));
  VORN_ASSIGN_OR_RETURN(auto f, GetFolderInCollection(collection_id, folder_id));
  const std::string old_abs = AbsolutePath(f.context_path, f.name);
  if (InSubTree(text::TrimSpace(target_path), old_abs)) return Fail(kErrInvalidPath);
  VORN_ASSIGN_OR_RETURN(auto rows,
                        folders_->FindAllByCollectionAndContextPath(collection_id, target_path));
  std::vector<std::string> taken;
  for (const auto& r : rows) {
    if (r.id != f.id) taken.push_back(r.name);
  }
  f.context_path = std::string(target_path);
  f.name = UniqueName(f.name, taken);
  f.updated_at = Time::Now();
  VORN_TRY(RewriteSubTree(collection_id, old_abs, AbsolutePath(f.context_path, f.name)));
  VORN_TRY(folders_->Save(f));
  return ToDTO(f, collection_id);
}

Result<models::FolderDto> FoldersService::MoveFolderV1(const CallContext& ctx,
                                                       int64_t collection_id, int64_t folder_id,
                                                       std::optional<int64_t> target_parent) {
  VORN_ASSIGN_OR_RETURN(std::string path, FolderAbsolutePath(ctx, target_parent.value_or(0)));
  return MoveFolder(ctx, collection_id, folder_id, path);
}

Result<models::FolderDto> FoldersService::RenameFolder(const CallContext& ctx,
                                                       int64_t collection_id, int64_t folder_id,
                                                       std::string_view target_name) {
  VORN_TRY(ValidateFolderName(target_name));
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_ASSIGN_OR_RETURN(auto f, GetFolderInCollection(collection_id, folder_id));
  VORN_ASSIGN_OR_RETURN(auto siblings,
                        folders_->FindAllByCollectionAndContextPath(collection_id, f.context_path));
  for (const auto& s : siblings) {
    if (s.id != f.id && s.name == target_name) return Fail(kErrDuplicatedFolderName);
  }
  VORN_TRY(RewriteSubTree(collection_id, AbsolutePath(f.context_path, f.name),
                          AbsolutePath(f.context_path, target_name)));
  f.name = std::string(target_name);
  f.updated_at = Time::Now();
  VORN_TRY(folders_->Save(f));
  return ToDTO(f, collection_id);
}

Status FoldersService::DeleteFolder(const CallContext& ctx, int64_t collection_id,
                                    int64_t folder_id, bool force) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_ASSIGN_OR_RETURN(auto f, GetFolderInCollection(collection_id, folder_id));
  const std::string abs = AbsolutePath(f.context_path, f.name);
  VORN_ASSIGN_OR_RETURN(auto tree, SubTree(collection_id, abs));
  if (!force && !tree.empty()) return Fail(kErrFolderHasBindings);
  // The requests stored in the folder and below go with it, their saved responses too.
  VORN_ASSIGN_OR_RETURN(auto requests, requests_->FindAllUnderPath(collection_id, abs));
  for (const auto& r : requests) {
    if (responses_) {
      VORN_TRY(responses_->DeleteByRequestID(r.id));
    }
    VORN_TRY(requests_->DeleteByID(r.id));
  }
  std::stable_sort(tree.begin(), tree.end(), [](const auto& a, const auto& b) {
    return a.context_path.size() > b.context_path.size();
  });
  for (const auto& t : tree) VORN_TRY(folders_->Delete(t.id));
  return folders_->Delete(f.id);
}

}  // namespace vorn::core::rest
