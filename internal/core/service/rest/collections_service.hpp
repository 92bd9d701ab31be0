// The collections service of the REST request client: who sees and who may change a collection,
// the current user's list, creation, changes, sharing, copies for other users and deletion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/core/model/rest/entities.hpp"
#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::repository {
class UserRepository;
}
namespace vorn::core::repository::rest {
class RestCollectionRepository;
class UserRestCollectionRepository;
class RestFoldersRepository;
class RestRequestRepository;
class RestResponseRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

// The favorites of type "COLLECTION".
using CollectionFavorites =
    std::function<Result<std::vector<models::Favorite>>(const CallContext& ctx)>;

struct CollectionsRepositories {
  std::shared_ptr<repository::rest::RestCollectionRepository> collections;
  std::shared_ptr<repository::rest::UserRestCollectionRepository> links;
  std::shared_ptr<repository::rest::RestFoldersRepository> folders;
  std::shared_ptr<repository::rest::RestRequestRepository> requests;
  std::shared_ptr<repository::rest::RestResponseRepository> responses;
  // Every known user, ordered by login.
  std::shared_ptr<repository::UserRepository> users;
};

class CollectionsService {
 public:
  CollectionsService(CollectionsRepositories repos, std::shared_ptr<service::UserProvider> current,
                     CollectionFavorites favorites, log::Logger& logger);

  // The collection row when it exists (else kErrCollectionNotFound) and the current user is
  // linked to it (else kErrNotAllowed).
  Result<model::rest::CollectionEntity> EnsureCollectionReadAccess(const CallContext& ctx,
                                                                   int64_t collection_id);
  // "PERSONAL", "MANAGED", "COMMON" or nothing for every type.
  Result<std::vector<models::CollectionDto>> GetCollections(const CallContext& ctx,
                                                            bool only_favorites,
                                                            std::optional<std::string> type);
  Result<models::CollectionDto> CreateCollection(const CallContext& ctx,
                                                 const models::CollectionDto& in);
  Result<models::CollectionDto> UpdateCollection(const CallContext& ctx,
                                                 const models::CollectionDto& in);
  Result<models::CollectionDto> ShareCollection(const CallContext& ctx, int64_t id,
                                                const models::ShareWithUsersDto& to);
  Result<models::CollectionDto> SendCollection(const CallContext& ctx, int64_t id,
                                               const models::ShareWithUsersDto& to);
  // Removes the collection with its links, folders, requests and their saved responses.
  Result<std::string> DeleteCollection(const CallContext& ctx, int64_t id, bool force);

 private:
  Status CheckCollectionAccess(const model::rest::CollectionEntity& c, bool read_only);
  Result<model::rest::CollectionEntity> LoadForWrite(int64_t id);
  Result<models::CollectionDto> ToDTO(const model::rest::CollectionEntity& c,
                                      const std::vector<int64_t>* favorites);
  Result<std::vector<model::UserEntity>> SelectRecipients(const model::rest::CollectionEntity& c,
                                                          const models::ShareWithUsersDto& to);

  CollectionsRepositories repos_;
  std::shared_ptr<service::UserProvider> current_;
  CollectionFavorites favorites_;
  log::Logger& logger_;
};

}  // namespace vorn::core::rest
