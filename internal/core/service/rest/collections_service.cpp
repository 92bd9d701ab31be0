#include "internal/core/service/rest/collections_service.hpp"

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/providers.hpp"

namespace vorn::core::rest {

CollectionsService::CollectionsService(
    std::shared_ptr<repository::rest::RestCollectionRepository> collections,
    std::shared_ptr<repository::rest::UserRestCollectionRepository> links,
    std::shared_ptr<service::UserProvider> users, log::Logger& logger)
    : collections_(std::move(collections)),
      links_(std::move(links)),
      users_(std::move(users)),
      logger_(logger) {}

Status CollectionsService::CheckCollectionAccess(const model::rest::CollectionEntity& c,
                                                 bool read_only) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, users_->GetUser());
  VORN_ASSIGN_OR_RETURN(bool linked, links_->Exists(me.id, c.id));
  if (linked && (read_only || c.author_id == me.id)) return {};
  return Fail(kErrNotAllowed);
}

Result<model::rest::CollectionEntity> CollectionsService::EnsureCollectionReadAccess(
    const CallContext&, int64_t collection_id) {
  VORN_ASSIGN_OR_RETURN(auto row, collections_->FindByID(collection_id));
  if (!row) return Fail(kErrCollectionNotFound);
  VORN_TRY(CheckCollectionAccess(*row, true));
  return *row;
}

}  // namespace vorn::core::rest
