#include "internal/platform/userdb/userdb.hpp"

#include "internal/platform/userdb/drivers.hpp"

namespace vorn::userdb {

std::string_view DriverName(Driver d) { return d == Driver::kPostgres ? "postgres" : "sqlite"; }

Deadline Deadline::In(std::chrono::milliseconds d, std::stop_token stop) {
  Deadline out(std::move(stop));
  out.at_ = Clock::now() + d;
  return out;
}

Deadline Deadline::Within(std::chrono::milliseconds d) const {
  Deadline out = *this;
  auto at = Clock::now() + d;
  if (!out.at_ || at < *out.at_) out.at_ = at;
  return out;
}

bool Deadline::Expired() const {
  if (stop_.stop_requested()) return true;
  return at_ && Clock::now() >= *at_;
}

std::optional<std::chrono::milliseconds> Deadline::Remaining() const {
  if (!at_) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

Error Deadline::Err() const {
  if (at_ && Clock::now() >= *at_) return kErrDeadlineExceeded;
  if (stop_.stop_requested()) return kErrCanceled;
  return kErrDeadlineExceeded;
}

Result<std::unique_ptr<Database>> Database::Open(Driver driver, std::string_view conn_string) {
  switch (driver) {
    case Driver::kPostgres:
      return internal::OpenPostgres(conn_string);
    case Driver::kSQLite:
      return internal::OpenSQLite(conn_string);
  }
  return Fail("unknown driver");
}

}  // namespace vorn::userdb
