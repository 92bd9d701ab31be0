// The five repositories of the REST request client. Each holds the database handle only; every
// operation is one statement with positional parameters. A lookup of one row gives no row (and no
// error) when nothing matches. The authorization columns of requests and responses are sealed on
// every write and opened on every read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/rest/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository::rest {

namespace mr = model::rest;

class RestCollectionRepository {
 public:
  explicit RestCollectionRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  Result<std::optional<mr::CollectionEntity>> FindByID(int64_t id);
  Result<std::optional<mr::CollectionEntity>> FindByAuthorAndName(int64_t author_id,
                                                                  std::string_view name);
  // Id 0 inserts and sets the id; any other id updates that row.
  Status Save(mr::CollectionEntity& c);
  Status Delete(int64_t id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class UserRestCollectionRepository {
 public:
  explicit UserRestCollectionRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  Result<std::vector<mr::UserRestCollectionEntity>> FindByUserID(int64_t user_id);
  Result<std::vector<mr::UserRestCollectionEntity>> FindByCollectionID(int64_t collection_id);
  Result<bool> Exists(int64_t user_id, int64_t collection_id);
  // An existing pair stays as it is.
  Status Save(mr::UserRestCollectionEntity& link);
  Status DeleteByCollectionID(int64_t collection_id);
  Status DeleteByUserAndCollection(int64_t user_id, int64_t collection_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class RestFoldersRepository {
 public:
  explicit RestFoldersRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  Result<std::optional<mr::FolderEntity>> FindByID(int64_t id);
  Result<std::optional<mr::FolderEntity>> FindByCollectionContextAndName(
      int64_t collection_id, std::string_view context_path, std::string_view name);
  // Ordered by name.
  Result<std::vector<mr::FolderEntity>> FindAllByCollectionAndContextPath(
      int64_t collection_id, std::string_view context_path);
  // Ordered by context path, then name.
  Result<std::vector<mr::FolderEntity>> FindAllByCollectionID(int64_t collection_id);
  // Context paths that begin with the text (a plain text prefix, "%" and "_" literal, ASCII
  // letters without regard to case), ordered by the length of the context path, then name.
  Result<std::vector<mr::FolderEntity>> FindAllByCollectionAndContextPathPrefix(
      int64_t collection_id, std::string_view abs_prefix);
  Result<bool> ExistsByCollectionID(int64_t collection_id);
  Status Save(mr::FolderEntity& f);
  Status Delete(int64_t id);
  Status DeleteByCollectionID(int64_t collection_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

// A request as a list names it: its content (parameters, authorization, headers, body, settings,
// scripts) left empty.
struct RequestOutline {
  mr::RequestEntity row;
  bool has_responses = false;
};

class RestRequestRepository {
 public:
  explicit RestRequestRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  Result<std::vector<mr::RequestEntity>> FindAll();
  Result<std::optional<mr::RequestEntity>> FindByID(int64_t id);
  // Ordered by name.
  Result<std::vector<mr::RequestEntity>> FindAllByCollectionID(int64_t collection_id);
  Result<std::vector<mr::RequestEntity>> FindAllByCollectionIDAndPath(int64_t collection_id,
                                                                      std::string_view path);
  // Ordered by name; one query, whatever the requests hold.
  Result<std::vector<RequestOutline>> FindOutlinesByCollectionIDAndPath(int64_t collection_id,
                                                                        std::string_view path);
  // Requests stored at the path or anywhere below it.
  Result<std::vector<mr::RequestEntity>> FindAllUnderPath(int64_t collection_id,
                                                          std::string_view path);
  Result<int64_t> CountResponses(int64_t request_id);
  // An update stamps the current time; an insert does so when the stamp is the zero time.
  Status Save(mr::RequestEntity& r);
  Status DeleteByID(int64_t id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class RestResponseRepository {
 public:
  explicit RestResponseRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  Result<std::optional<mr::RestRequestResponseEntity>> FindByID(int64_t id);
  // Newest first.
  Result<std::vector<mr::RestRequestResponseEntity>> FindAllByRequestID(int64_t request_id);
  Status Save(mr::RestRequestResponseEntity& r);
  Status DeleteByID(int64_t id);
  Status DeleteByRequestID(int64_t request_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

// The prefix as a LIKE pattern under ESCAPE '\': "\", "%" and "_" escaped, then "%".
std::string EscapeLikePrefix(std::string_view prefix);

}  // namespace vorn::core::repository::rest
