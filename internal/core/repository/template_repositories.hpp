// The three tables of a message template: its header, its body and the users who see it. Each call
// is one statement; the template service orders them and cleans up all three itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository {

class TemplateHeaderRepository {
 public:
  explicit TemplateHeaderRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~TemplateHeaderRepository() = default;

  virtual Result<std::optional<model::TemplateHeaderEntity>> FindByID(int64_t id);
  // Id 0 inserts (and sets the id), any other id updates that row.
  virtual Status Save(model::TemplateHeaderEntity& header);
  virtual Status Delete(int64_t id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class TemplateRepository {
 public:
  explicit TemplateRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~TemplateRepository() = default;

  virtual Result<std::optional<model::TemplateEntity>> FindByHeaderID(int64_t header_id);
  virtual Status Save(model::TemplateEntity& body);
  virtual Status DeleteByHeaderID(int64_t header_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class UserTemplateRepository {
 public:
  explicit UserTemplateRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~UserTemplateRepository() = default;

  virtual Result<std::vector<model::UserTemplateEntity>> FindByUserID(int64_t user_id);
  // The user's links whose header name contains the part, letter case aside. "%" and "_" act as
  // wildcards and "\" escapes them: a caller that wants them literally escapes them first.
  virtual Result<std::vector<model::UserTemplateEntity>> FindByUserIDAndHeaderNameLike(
      int64_t user_id, std::string_view name_part);
  virtual Result<std::vector<model::UserTemplateEntity>> FindByHeaderID(int64_t header_id);
  virtual Result<bool> Exists(int64_t user_id, int64_t header_id);
  // Ignored when the pair exists already; sets the id only when a row was inserted.
  virtual Status Save(model::UserTemplateEntity& link);
  virtual Status DeleteByUserAndHeader(int64_t user_id, int64_t header_id);
  virtual Status DeleteByHeaderID(int64_t header_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository
