// The operations of collections and folders under "/core/rest/": the handlers are the composite's
// REST collections and folders slots; importing a collection is a route of its own (an upload).
// Failures are {"error": text}: 400 for input that does not read or that the service refuses, 403
// not allowed, 404 not found, 409 conflicts, 500 {"error": "internal error"} (logged).
#pragma once

#include <memory>

#include "internal/common/rest_slots.gen.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::rest {
class CollectionsService;
class FoldersService;
}  // namespace vorn::core::rest

namespace vorn::core::handler::rest {

class RestCollectionsHandler final : public common::RestCollectionsStrictHandler {
 public:
  RestCollectionsHandler(std::shared_ptr<core::rest::CollectionsService> service,
                         std::shared_ptr<core::rest::FoldersService> folders, log::Logger& logger)
      : service_(std::move(service)), folders_(std::move(folders)), logger_(logger) {}
  // The route of the import, whose source file comes as a multipart upload.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  api::Reply<api::GetCollectionsResponseObject> GetCollections(
      const api::CallContext& ctx, api::GetCollectionsRequestObject r) override;
  api::Reply<api::CreateCollectionResponseObject> CreateCollection(
      const api::CallContext& ctx, api::CreateCollectionRequestObject r) override;
  api::Reply<api::UpdateCollectionResponseObject> UpdateCollection(
      const api::CallContext& ctx, api::UpdateCollectionRequestObject r) override;
  api::Reply<api::DeleteCollectionResponseObject> DeleteCollection(
      const api::CallContext& ctx, api::DeleteCollectionRequestObject r) override;
  api::Reply<api::ShareCollectionResponseObject> ShareCollection(
      const api::CallContext& ctx, api::ShareCollectionRequestObject r) override;
  api::Reply<api::SendCollectionResponseObject> SendCollection(
      const api::CallContext& ctx, api::SendCollectionRequestObject r) override;
  api::Reply<api::ExportCollectionResponseObject> ExportCollection(
      const api::CallContext& ctx, api::ExportCollectionRequestObject r) override;

 private:
  std::shared_ptr<core::rest::CollectionsService> service_;
  std::shared_ptr<core::rest::FoldersService> folders_;
  log::Logger& logger_;
};

class RestFoldersHandler final : public common::RestFoldersStrictHandler {
 public:
  RestFoldersHandler(std::shared_ptr<core::rest::FoldersService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  api::Reply<api::GetFolderContentResponseObject> GetFolderContent(
      const api::CallContext& ctx, api::GetFolderContentRequestObject r) override;
  api::Reply<api::GetFolderContentV1ResponseObject> GetFolderContentV1(
      const api::CallContext& ctx, api::GetFolderContentV1RequestObject r) override;
  api::Reply<api::CreateFolderResponseObject> CreateFolder(
      const api::CallContext& ctx, api::CreateFolderRequestObject r) override;
  api::Reply<api::CreateFolderV1ResponseObject> CreateFolderV1(
      const api::CallContext& ctx, api::CreateFolderV1RequestObject r) override;
  api::Reply<api::DuplicateFolderResponseObject> DuplicateFolder(
      const api::CallContext& ctx, api::DuplicateFolderRequestObject r) override;
  api::Reply<api::RenameFolderResponseObject> RenameFolder(
      const api::CallContext& ctx, api::RenameFolderRequestObject r) override;
  api::Reply<api::AddFolderDescriptionResponseObject> AddFolderDescription(
      const api::CallContext& ctx, api::AddFolderDescriptionRequestObject r) override;
  api::Reply<api::MoveFolderResponseObject> MoveFolder(const api::CallContext& ctx,
                                                       api::MoveFolderRequestObject r) override;
  api::Reply<api::MoveFolderV1ResponseObject> MoveFolderV1(
      const api::CallContext& ctx, api::MoveFolderV1RequestObject r) override;
  api::Reply<api::DeleteFolderResponseObject> DeleteFolder(
      const api::CallContext& ctx, api::DeleteFolderRequestObject r) override;

 private:
  std::shared_ptr<core::rest::FoldersService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler::rest
