// The SQL console operation of the generated API path: POST /core/sql with the query values page
// and perPage and the ExecuteSqlRequest body. Connection and statement failures are in the
// answer's error member; refusals are errors for the error handler (400 {"message": text}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "internal/core/service/sql/service.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::handler::sql {

class SQLHandler {
 public:
  explicit SQLHandler(std::shared_ptr<service::sql::Service> svc) : svc_(std::move(svc)) {}

  Result<service::sql::SqlResult> ExecuteSqlAndGetResult(std::optional<int64_t> page,
                                                           std::optional<int64_t> per_page,
                                                           const models::ExecuteSqlRequest& body,
                                                           std::stop_token stop = {}) {
    return svc_->ExecuteSqlAndGetResult(body, page, per_page, std::move(stop));
  }

 private:
  std::shared_ptr<service::sql::Service> svc_;
};

}  // namespace vorn::core::handler::sql
