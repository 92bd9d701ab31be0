// The folders service of the REST request client: folder rows and their paths.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/rest/entities.hpp"
#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::core::repository {
class UserRepository;
}
namespace vorn::core::repository::rest {
class RestFoldersRepository;
class RestRequestRepository;
class RestResponseRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

class CollectionsService;

class FoldersService {
 public:
  FoldersService(std::shared_ptr<CollectionsService> collections,
                 std::shared_ptr<repository::rest::RestFoldersRepository> folders,
                 std::shared_ptr<repository::rest::RestRequestRepository> requests,
                 std::shared_ptr<repository::rest::RestResponseRepository> responses = nullptr,
                 std::shared_ptr<repository::UserRepository> users = nullptr);

  // The folders (by name) and then the requests (by name) directly at the path.
  Result<std::vector<models::Storable>> GetContent(const CallContext& ctx, int64_t collection_id,
                                                   std::string_view path, bool show_internal);
  // The same items as GetContent without internal requests, each request only as a list names
  // it (id, name, method, URL, path, author, whether it has saved responses; no parameters,
  // authorization, headers, body, settings or scripts), read in one query.
  Result<std::vector<models::Storable>> GetOutline(const CallContext& ctx, int64_t collection_id,
                                                   std::string_view path);
  Result<std::vector<models::Storable>> GetContentByFolderID(const CallContext& ctx,
                                                             int64_t collection_id,
                                                             int64_t folder_id, bool show_internal);
  Result<models::FolderDto> CreateFolder(const CallContext& ctx, int64_t collection_id,
                                         std::string_view parent_path);
  Result<models::FolderDto> CreateFolderV1(const CallContext& ctx, int64_t collection_id,
                                           std::optional<int64_t> parent_id);
  Result<models::FolderDto> CreateFolderWithName(const CallContext& ctx, int64_t collection_id,
                                                 std::string_view parent_path,
                                                 std::string_view name,
                                                 std::string_view description);
  Result<models::FolderDto> AddFolderDescription(const CallContext& ctx, int64_t collection_id,
                                                 int64_t folder_id, std::string_view description);
  Result<models::FolderDto> DuplicateFolder(const CallContext& ctx, int64_t collection_id,
                                            int64_t source_id);
  // Refuses a target inside the folder's own sub-tree (kErrInvalidPath); the requests of the
  // sub-tree move along.
  Result<models::FolderDto> MoveFolder(const CallContext& ctx, int64_t collection_id,
                                       int64_t folder_id, std::string_view target_path);
  Result<models::FolderDto> MoveFolderV1(const CallContext& ctx, int64_t collection_id,
                                         int64_t folder_id, std::optional<int64_t> target_parent);
  // The requests of the sub-tree follow the new name.
  Result<models::FolderDto> RenameFolder(const CallContext& ctx, int64_t collection_id,
                                         int64_t folder_id, std::string_view target_name);
  // A forced delete removes the sub-tree's folders, requests and their saved responses.
  Status DeleteFolder(const CallContext& ctx, int64_t collection_id, int64_t folder_id, bool force);

  // The folder at the absolute path; none for "" and "/". kErrInvalidPath for a path that is not
  // valid in the collection, kErrFolderNotFound when no folder is there.
  Result<std::optional<model::rest::FolderEntity>> GetFolderByAbsolutePath(const CallContext& ctx,
                                                                           int64_t collection_id,
                                                                           std::string_view path);
  // "/" for id 0, else the folder's absolute path (kErrFolderNotFound when there is none).
  Result<std::string> FolderAbsolutePath(const CallContext& ctx, int64_t folder_id);

 private:
  // The folders directly at the path (by name), the collection's access and the path checked.
  Result<std::vector<models::Storable>> FolderItems(const CallContext& ctx, int64_t collection_id,
                                                    std::string_view path);
  Status ValidatePath(int64_t collection_id, std::string_view path);
  Result<model::rest::FolderEntity> GetFolderInCollection(int64_t collection_id, int64_t id);
  Result<std::vector<model::rest::FolderEntity>> SubTree(int64_t collection_id,
                                                         const std::string& abs_path);
  Status RewriteSubTree(int64_t collection_id, const std::string& from, const std::string& to);
  Status CopyFolderTree(int64_t collection_id, const model::rest::FolderEntity& source,
                        const model::rest::FolderEntity& target);
  Result<std::vector<std::string>> NamesAt(int64_t collection_id, const std::string& path);
  models::FolderDto ToDTO(const model::rest::FolderEntity& f, int64_t collection_id);

  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<repository::rest::RestFoldersRepository> folders_;
  std::shared_ptr<repository::rest::RestRequestRepository> requests_;
  std::shared_ptr<repository::rest::RestResponseRepository> responses_;
  std::shared_ptr<repository::UserRepository> users_;
};

}  // namespace vorn::core::rest
