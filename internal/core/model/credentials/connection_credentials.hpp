// Stored database credentials: named connection settings owned by one user and shareable.
#pragma once

#include <cstdint>
#include <optional>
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
  // Set when the stored row could not be read (its sealed properties no longer open, say): the
  // reason. Then only id, name and the owners are known; such a record is listed and may be
  // deleted, but is never used or written back.
  std::optional<std::string> unreadable;
};

}  // namespace vorn::core::model::credentials
