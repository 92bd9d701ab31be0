#include "internal/health/health.hpp"

#include "internal/platform/http/http.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::health {

Status Handler::Ready(http::Context& c) {
  if (!db_->Ping(std::chrono::milliseconds(2000))) return c.String(503, "unavailable");
  return c.String(200, "OK");
}

}  // namespace vorn::health
