// What the workspace services need of their neighbours, each as a small interface: the current
// user (the user service), the enabled brokers (the broker registry) and the audit log.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::service {

// The user service's GetUser: the current user's row, or its error ("user not found", a store
// failure).
class UserProvider {
 public:
  virtual ~UserProvider() = default;
  virtual Result<model::UserEntity> GetUser() = 0;
};

// The brokers service's GetEnabledBrokers: the stored brokers that are enabled and verified,
// ordered by name.
class BrokersProvider {
 public:
  virtual ~BrokersProvider() = default;
  virtual Result<std::vector<model::Broker>> GetEnabledBrokers() = 0;
};

// The audit service's DoAudit: records an action of the current user; never fails its caller.
class Auditor {
 public:
  virtual ~Auditor() = default;
  virtual void DoAudit(std::string_view sub_type, const std::map<std::string, std::string>& args) = 0;
};

}  // namespace vorn::core::service
