// The broker connections of the brokers table. Keeps no state; every call goes to the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository {

// True for the "broker not found: ..." errors of FindByID, FindByName, Update and Delete.
bool IsBrokerNotFound(const Error& e);

// Create and Update fail with an error that is this one (its text the database's) when another
// row holds the record's name: names are unique, and the table decides when two writers race.
extern const Error kErrBrokerNameTaken;  // "broker name is taken"

class BrokerRepository {
 public:
  explicit BrokerRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~BrokerRepository() = default;

  // Ordered by name. The lookups never fail for a row that cannot be read: they give it with
  // `unreadable` set (FindEnabled leaves it out).
  virtual Result<std::vector<model::Broker>> FindAll();
  // "broker not found: %d" when no row has the id.
  virtual Result<model::Broker> FindByID(int64_t id);
  // Exact, case-sensitive name; "broker not found: %s".
  virtual Result<model::Broker> FindByName(std::string_view name);
  virtual Result<std::vector<model::Broker>> FindByType(std::string_view type);
  // Enabled and verified, ordered by name.
  virtual Result<std::vector<model::Broker>> FindEnabled();
  // Sets the record's id and both times (one reading of the local clock); kErrBrokerNameTaken.
  virtual Status Create(model::Broker& broker);
  // Sets the record's update time; "broker not found: %d" when no row has its id;
  // kErrBrokerNameTaken. Refuses a record that was read `unreadable`.
  virtual Status Update(model::Broker& broker);
  virtual Status Delete(int64_t id);

 private:
  Result<std::vector<model::Broker>> Select(std::string_view where_and_order,
                                            const std::vector<sql::Param>& params);
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository
