// Message templates: a stored message body with the target it is meant for (a queue, topic or
// stream of one stored broker). A user sees the templates linked to them: their own and those
// shared with them. Names are unique per user and target, letter case aside.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/repository/template_repositories.hpp"
#include "internal/core/repository/transactions.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::service::templates {

inline const Error kErrTemplateNotFound = Error::Sentinel("template not found");
// A share names a user id that no stored user has.
inline const Error kErrUserNotFound = Error::Sentinel("user not found");

// A stored template as GetTemplate gives it: the body exactly as stored.
struct TemplateDtoRaw {
  Time creation_date;
  std::string name;
  std::optional<models::Queue> queue;  // absent when the stored target cannot be read
  std::string body;                    // the message template's JSON text
};

// What an update changes; each member absent leaves that part as it is.
struct UpdateTemplateRequest {
  std::optional<std::string> name;
  std::optional<models::Queue> queue;
  std::optional<std::string> body;  // JSON text
};

// The stored target text: "" and "{}" give a target without members; anything else is read as a
// Queue, nothing when it cannot be.
std::optional<models::Queue> ParseQueue(std::string_view text);
// The stored form of a target: its members in declared order, absent ones left out.
std::string QueueText(const models::Queue& q);
// {"type":KIND} with the kind as a JSON string.
std::string DefaultBody(std::string_view broker_type);
// The search text matched literally: "\", "%" and "_" escaped with "\".
std::string EscapeLike(std::string_view text);

// The stores of the templates: the three template tables, the users (for shares) and the
// transactions that make each change of several rows one write.
struct Stores {
  std::shared_ptr<repository::TemplateHeaderRepository> headers;
  std::shared_ptr<repository::TemplateRepository> bodies;
  std::shared_ptr<repository::UserTemplateRepository> links;
  std::shared_ptr<repository::UserRepository> users;
  std::shared_ptr<repository::Transactions> transactions;
};
// The stores over one main database.
Stores StoresOver(std::shared_ptr<vorn::sql::Database> db);

// Every change (add, copy, update, share, delete) is one transaction: it is stored whole or not
// at all.
class Service {
 public:
  // `brokers` may be null until the broker registry exists: every target is inactive then.
  Service(Stores stores, std::shared_ptr<BrokersProvider> brokers,
          std::shared_ptr<UserProvider> user)
      : headers_(std::move(stores.headers)),
        bodies_(std::move(stores.bodies)),
        links_(std::move(stores.links)),
        users_(std::move(stores.users)),
        tx_(std::move(stores.transactions)),
        brokers_(std::move(brokers)),
        user_(std::move(user)) {}

  // The user's templates of one target, newest first; internal ones only with `show_internal`.
  // With an empty `queue_parent` templates under any parent match.
  Result<std::vector<models::TemplateHeaderDto>> GetTemplateHeaders(
      std::string_view broker_name, std::string_view broker_type, std::string_view queue_name,
      std::string_view queue_parent, bool show_internal);
  // The user's templates whose name contains the text (letter case aside); all for "".
  Result<std::vector<models::TemplateHeaderSearchResultDto>> SearchTemplateHeaders(
      std::string_view search);
  Result<models::TemplatedQueuesDto> GetAllTemplatedQueues();
  // Any stored template by id, whoever owns it (the scenario engine's send step uses this).
  Result<TemplateDtoRaw> GetTemplate(int64_t id);
  // An empty body stores the default body of the kind.
  Result<models::TemplateHeaderDto> AddTemplate(std::string_view broker_name,
                                                std::string_view queue_name,
                                                std::string_view broker_type,
                                                std::string_view template_name,
                                                std::string_view parent, bool internal,
                                                std::string_view body);
  Result<TemplateDtoRaw> UpdateTemplate(int64_t id, const UpdateTemplateRequest& req);
  // By the author: gone for everyone. By anyone else: only their own link goes.
  Status DeleteTemplate(int64_t id);
  // Links the template to each listed user (entries without an id, the author and users already
  // linked are skipped). A user id that no stored user has refuses the whole share
  // (kErrUserNotFound) before anything is written.
  Result<models::TemplateHeaderDto> ShareTemplate(int64_t id, const models::ShareWithUsersDto& to);
  Result<models::TemplateHeaderDto> CopyTemplate(int64_t id, std::string_view template_name,
                                                 std::string_view broker_name,
                                                 std::string_view queue_name,
                                                 std::string_view broker_type,
                                                 std::string_view parent);
  Result<std::string> GetRawTemplateBody(int64_t id);

 private:
  Result<std::vector<model::TemplateHeaderEntity>> ResolveHeaders(
      const std::vector<model::UserTemplateEntity>& links);
  std::vector<model::Broker> EnabledBrokers();
  Result<std::string> UniqueName(int64_t user_id, std::string_view requested,
                                 const models::Queue& target,
                                 std::optional<int64_t> exclude = std::nullopt);
  // AddTemplate for a user found already (no other service is asked inside a transaction).
  Result<models::TemplateHeaderDto> AddAs(const model::UserEntity& user,
                                          std::string_view broker_name,
                                          std::string_view queue_name,
                                          std::string_view broker_type,
                                          std::string_view template_name, std::string_view parent,
                                          bool internal, std::string_view body);
  Result<model::TemplateHeaderEntity> FindHeader(int64_t id);
  Result<TemplateDtoRaw> Raw(const model::TemplateHeaderEntity& header,
                             const model::TemplateEntity& body);

  std::shared_ptr<repository::TemplateHeaderRepository> headers_;
  std::shared_ptr<repository::TemplateRepository> bodies_;
  std::shared_ptr<repository::UserTemplateRepository> links_;
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<repository::Transactions> tx_;
  std::shared_ptr<BrokersProvider> brokers_;
  std::shared_ptr<UserProvider> user_;
};

}  // namespace vorn::core::service::templates
