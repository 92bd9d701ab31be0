// The collections service of the REST request client: who sees and who may change a collection.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/core/model/rest/entities.hpp"
#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::repository::rest {
class RestCollectionRepository;
class UserRestCollectionRepository;
class RestFoldersRepository;
class RestRequestRepository;
class RestResponseRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

class CollectionsService {
 public:
  CollectionsService(std::shared_ptr<repository::rest::RestCollectionRepository> collections,
                     std::shared_ptr<repository::rest::UserRestCollectionRepository> links,
                     std::shared_ptr<service::UserProvider> users, log::Logger& logger);

  // The collection row when it exists (else kErrCollectionNotFound) and the current user is
  // linked to it (else kErrNotAllowed).
  Result<model::rest::CollectionEntity> EnsureCollectionReadAccess(const CallContext& ctx,
                                                                   int64_t collection_id);

 private:
  Status CheckCollectionAccess(const model::rest::CollectionEntity& c, bool read_only);

  std::shared_ptr<repository::rest::RestCollectionRepository> collections_;
  std::shared_ptr<repository::rest::UserRestCollectionRepository> links_;
  std::shared_ptr<service::UserProvider> users_;
  log::Logger& logger_;
};

}  // namespace vorn::core::rest
