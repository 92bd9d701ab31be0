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
#include "internal/platform/json/json_value.hpp"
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
class Transactions;
}  // namespace vorn::core::repository
namespace vorn::core::repository::rest {
class RestCollectionRepository;
class UserRestCollectionRepository;
class RestFoldersRepository;
class RestRequestRepository;
class RestResponseRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

namespace parser {
class RestParser;
struct ExportOptions;
}  // namespace parser
class FoldersService;
class RequestService;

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
  // Runs an import as one transaction; without it the steps run one by one.
  std::shared_ptr<repository::Transactions> transactions = nullptr;
};

// The collection record of a row: the author and the other linked users (known ones only, in
// link order) as {id, login}, an empty author when unknown, "shared" when there are others;
// "empty" and "favorite" are left to the caller.
Result<models::CollectionDto> CollectionRecord(const model::rest::CollectionEntity& c,
                                               repository::UserRepository& users,
                                               repository::rest::UserRestCollectionRepository& links);

// An export: the collection's name and the document.
struct ExportedCollection {
  std::string name;
  json::Value document;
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

  // The exchange of collections with documents; the folders and requests services are held
  // without ownership (they hold this service and live beside it for the whole run).
  void SetExchange(std::shared_ptr<parser::RestParser> parser, FoldersService* folders,
                   RequestService* requests);
  // A new collection of the current user from the document, stored in transactions of a few
  // hundred entries each (other work reaches the database between them, and may see the
  // collection filling): nothing is kept when a step fails, and nothing is stored when the
  // document is refused (kErrDocumentRefused, with the reason as its text). Folder names are made
  // safe ("/" and NUL become "_", the names "." and ".." underscores); requests whose folder is
  // not there are left out and counted in "skippedRequests" of the answer.
  Result<models::CollectionDto> ImportCollection(const CallContext& ctx,
                                                 std::string_view collection_name,
                                                 const std::optional<std::string>& type,
                                                 std::string_view content);
  Result<ExportedCollection> ExportCollection(const CallContext& ctx, int64_t id,
                                              const std::optional<std::string>& type,
                                              const parser::ExportOptions& options);

 private:
  Status CheckCollectionAccess(const model::rest::CollectionEntity& c, bool read_only);
  Result<model::rest::CollectionEntity> LoadForWrite(int64_t id);
  Status RemoveCollection(int64_t id);
  Result<models::CollectionDto> ToDTO(const model::rest::CollectionEntity& c,
                                      const std::vector<int64_t>* favorites);
  Result<std::vector<model::UserEntity>> SelectRecipients(const model::rest::CollectionEntity& c,
                                                          const models::ShareWithUsersDto& to);

  CollectionsRepositories repos_;
  std::shared_ptr<service::UserProvider> current_;
  CollectionFavorites favorites_;
  log::Logger& logger_;
  std::shared_ptr<parser::RestParser> parser_;
  FoldersService* folders_service_ = nullptr;
  RequestService* requests_service_ = nullptr;
};

}  // namespace vorn::core::rest
