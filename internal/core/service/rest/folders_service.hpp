// The folders service of the REST request client: folder rows and their paths.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/model/rest/entities.hpp"
#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::repository::rest {
class RestFoldersRepository;
class RestRequestRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

class CollectionsService;

class FoldersService {
 public:
  FoldersService(std::shared_ptr<CollectionsService> collections,
                 std::shared_ptr<repository::rest::RestFoldersRepository> folders,
                 std::shared_ptr<repository::rest::RestRequestRepository> requests);

  // The folder at the absolute path; none for "" and "/". kErrInvalidPath for a path that is not
  // valid in the collection, kErrFolderNotFound when no folder is there.
  Result<std::optional<model::rest::FolderEntity>> GetFolderByAbsolutePath(const CallContext& ctx,
                                                                           int64_t collection_id,
                                                                           std::string_view path);
  // "/" for id 0, else the folder's absolute path (kErrFolderNotFound when there is none).
  Result<std::string> FolderAbsolutePath(const CallContext& ctx, int64_t folder_id);

 private:
  Status ValidatePath(int64_t collection_id, std::string_view path);

  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<repository::rest::RestFoldersRepository> folders_;
  std::shared_ptr<repository::rest::RestRequestRepository> requests_;
};

}  // namespace vorn::core::rest
