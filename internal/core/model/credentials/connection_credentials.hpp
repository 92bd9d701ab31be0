// Stored database credentials: named connection settings owned by one user and shareable.
#pragma once

#include <cstdint>
#include <string>

#include "internal/core/model/columns.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model::credentials {

struct ConnectionCredentialsEntity {
  int64_t id = 0;
  std::string name;     // unique per owner
  int64_t user_id = 0;  // the owner
  int64_t author_id = 0;
  EncryptedProperties properties;
  Time created_at;  // UTC
  Time updated_at;  // UTC
};

}  // namespace vorn::core::model::credentials
