#include "internal/core/service/rest/folders_service.hpp"

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/paths.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::rest {

FoldersService::FoldersService(std::shared_ptr<CollectionsService> collections,
                               std::shared_ptr<repository::rest::RestFoldersRepository> folders,
                               std::shared_ptr<repository::rest::RestRequestRepository> requests)
    : collections_(std::move(collections)),
      folders_(std::move(folders)),
      requests_(std::move(requests)) {}

Status FoldersService::ValidatePath(int64_t collection_id, std::string_view path) {
  std::string_view p = text::TrimSpace(path);
  if (p.empty() || p.front() != '/') return Fail(kErrInvalidPath);
  if (p == "/") return {};
  VORN_ASSIGN_OR_RETURN(auto found, folders_->FindByCollectionContextAndName(
                                        collection_id, ParentPath(p), ParentName(p)));
  if (!found) return Fail(kErrInvalidPath);
  return {};
}

Result<std::optional<model::rest::FolderEntity>> FoldersService::GetFolderByAbsolutePath(
    const CallContext&, int64_t collection_id, std::string_view path) {
  if (path.empty() || path == "/") return std::optional<model::rest::FolderEntity>();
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

}  // namespace vorn::core::rest
