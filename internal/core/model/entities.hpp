// The stored records of the workspace: the local user, favorites, user parameters, notifications,
// the audit log, feedback reviews and message templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/core/model/columns.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model {

struct UserEntity {
  int64_t id = 0;
  std::string login;
  Time last_login;
  std::string settings;  // JSON document owned by the user service
};

struct FavoritesEntity {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string favorites;  // JSON array
};

struct UserParametersEntity {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string parameters;  // JSON array
};

struct NotificationEntity {
  std::optional<int64_t> id;  // absent until stored
  int64_t user_id = 0;
  std::string sender;
  Time sent_date;
  bool unread = false;
  std::string type;      // the API's NotificationType, as text
  std::string sub_type;  // the API's NotificationSubType, as text
  JSONMap message_args;
};

struct ActionEntity {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string login;  // from the joined users row; never written
  Time creation_date;
  std::string sub_type;
  std::string type;
  ActionArgs message_args;
};

struct ReviewEntity {
  int64_t id = 0;
  std::string company;
  std::string author;
  Time creation_date;  // the zero time means "now" when created
  std::string rate;
  std::string comment;
};

struct TemplateHeaderEntity {
  int64_t id = 0;
  int64_t author_id = 0;
  std::string name;
  Time creation_date;
  std::string queue;  // JSON object owned by the template service
  bool internal = false;
};

struct TemplateEntity {
  int64_t id = 0;
  int64_t template_header_id = 0;
  std::string template_json;  // JSON document (the column `template`)
};

struct UserTemplateEntity {
  int64_t id = 0;
  int64_t user_id = 0;
  int64_t header_id = 0;
};

}  // namespace vorn::core::model
