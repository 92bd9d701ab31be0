// A stored broker connection: one row of the brokers table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/model/columns.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model {

// The kind of a stored broker, in upper case ("KAFKA"): the type of one of the kinds listed in
// internal/core/brokers/kinds.cpp. Distinct from the API's enumeration of that name.
using BrokerType = std::string;

struct Broker {
  int64_t id = 0;
  std::string name;
  BrokerType type;
  EncryptedProperties properties;  // the connection settings, flat keys, sealed when stored
  bool enabled = false;
  bool verified = false;
  // Whether the broker is off because a failed verification turned it off (it was on), not the
  // user: an edit that verifies turns such a broker on again. Internal state, never shown.
  bool off_by_verification = false;
  std::optional<std::string> last_error;  // absent is NULL
  WarningsMap warnings;                   // absent is NULL
  Time created_at;
  Time updated_at;
  // Set when the stored row could not be read (its sealed properties no longer open, say): the
  // reason. Then only id, name, type and enabled are known; such a record is listed and may be
  // deleted, but is never set up, verified or written back.
  std::optional<std::string> unreadable;
};

}  // namespace vorn::core::model
