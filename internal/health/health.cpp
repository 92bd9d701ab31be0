#include "internal/health/health.hpp"

#include "internal/platform/http/http.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::health {

Status Handler::Ready(http::Context& c) {
  // A read on a connection of its own, so that the probe never waits behind other statements; a
  // read that answered after this request began stands for it.
  if (!db_->Check(c.StartTime(), std::chrono::milliseconds(2000))) {
    return c.String(503, "unavailable");
  }
  return c.String(200, "OK");
}

}  // namespace vorn::health
