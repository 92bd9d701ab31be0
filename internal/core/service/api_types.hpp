// The API records that the templates, credentials, SQL console and feedback areas exchange, with
// the members these areas read or write. They stand in for the generated records of the API
// layer until that is available; member names follow the JSON names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/timefmt/time.hpp"
#include "internal/platform/userdb/userdb.hpp"

namespace vorn::core::service::api {

struct ShortUserDto {
  std::optional<int64_t> id;
  std::optional<std::string> login;
  std::optional<std::string> name;
  std::optional<std::string> small_image_link;
  std::optional<std::string> surname;
};

struct ShareWithUsersDto {
  std::optional<std::string> comment;
  std::optional<std::vector<ShortUserDto>> user_dtos;
};

// Database credentials.
struct ConnectionCredentialsPropertiesDto {
  std::optional<std::string> login;
  std::optional<std::string> password;
  std::string url;
};
struct ConnectionCredentialsDto {
  std::string name;
  ConnectionCredentialsPropertiesDto properties;
};
struct ConnectionCredentialsPropertiesInfoDto {
  std::optional<std::string> last_error_text;
  std::optional<std::string> last_status;  // "UNKNOWN", "VALID", "ERROR"
  std::optional<std::string> login;
  std::string url;
};
struct ConnectionCredentialsInfoDto {
  std::optional<ShortUserDto> author;
  int64_t id = 0;
  bool is_shared = false;
  std::string name;
  ConnectionCredentialsPropertiesInfoDto properties;
};
struct ConnectionCredentialsInfoResponseDto {
  std::vector<ConnectionCredentialsInfoDto> items;
  int64_t page_count = 0;
};

// The SQL console.
struct ExecuteSqlRequest {
  std::optional<int64_t> credential_id;
  std::optional<std::string> sql;
};
struct SqlResultMeta {
  std::string column_name;
  std::string column_type;
};
// One row: column name to value, written with the names in sorted order.
using SqlRow = std::map<std::string, userdb::Value>;
struct SqlResultResponse {
  std::optional<std::string> error;
  std::optional<std::vector<SqlResultMeta>> meta;
  std::optional<int64_t> page_count;
  // Absent (left out), present but null (written as null), or a list.
  std::optional<std::optional<std::vector<SqlRow>>> rows;
  std::optional<int64_t> total_rows;
};

// Feedback.
struct ReviewDto {
  std::string author;
  std::string comment;
  std::string company;
  Time creation_date;
  int64_t id = 0;
  std::string rate;
};

}  // namespace vorn::core::service::api
