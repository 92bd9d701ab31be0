// The readiness probe the desktop shell polls: the main database file must answer a read within
// 2 s of the request's start.
#pragma once

#include <memory>

#include "internal/platform/base/error.hpp"

namespace vorn::sql { class Database; }
namespace vorn::http { class Context; }

namespace vorn::health {

class Handler {
 public:
  explicit Handler(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  // GET "/health": 200 "OK" or 503 "unavailable", as text/plain; charset=UTF-8.
  Status Ready(http::Context& c);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::health
