// Access to the user's own databases, PostgreSQL servers and SQLite files, for the SQL console and
// the scenario SQL step. A handle is opened without connecting; it connects on first use, holds
// one connection, and serves one caller at a time (it is not shared between threads). Every call
// that talks to the database takes a deadline; when it passes, the call gives up with
// "context deadline exceeded" (a running statement is cancelled and the connection dropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::userdb {

enum class Driver { kPostgres, kSQLite };
// "postgres", "sqlite".
std::string_view DriverName(Driver d);

// When a call must give up: a point in time, a stop request, both or neither.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline() = default;  // never
  explicit Deadline(std::stop_token stop) : stop_(std::move(stop)) {}
  static Deadline In(std::chrono::milliseconds d, std::stop_token stop = {});
  // The sooner of this deadline and `d` from now, keeping the stop request.
  Deadline Within(std::chrono::milliseconds d) const;

  std::optional<Clock::time_point> At() const { return at_; }
  const std::stop_token& Stop() const { return stop_; }
  bool Expired() const;
  // Time left, zero when expired; nothing when there is no time limit.
  std::optional<std::chrono::milliseconds> Remaining() const;
  // "context deadline exceeded", or "context canceled" after a stop request.
  Error Err() const;

 private:
  std::optional<Clock::time_point> at_;
  std::stop_token stop_;
};

inline const Error kErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");
// A stop request gives kErrCanceled (error.hpp).

struct Null {
  friend bool operator==(Null, Null) { return true; }
};
// A column of raw bytes (bytea, blob).
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes& a, const Bytes& b) { return a.data == b.data; }
};
// A value as the database hands it: NULL, integer, floating-point, boolean, text, byte string or
// point in time. Parameters are bound from the same kinds.
using Value = std::variant<Null, int64_t, double, bool, std::string, Bytes, Time>;
using Param = Value;

struct Column {
  std::string name;
  std::string type_name;  // the database's type name ("INT4", "TEXT"); may be empty
};

// An open result set. Rows are read one at a time under the deadline of the query that opened it.
class Rows {
 public:
  virtual ~Rows() = default;
  virtual const std::vector<Column>& Columns() const = 0;
  // Moves to the next row; false at the end or after a failure (see Err).
  virtual bool Next() = 0;
  // The current row, one value per column.
  virtual const std::vector<Value>& Values() const = 0;
  // The failure that ended the iteration, if any.
  virtual Status Err() const = 0;
  // Discards what is left; the handle may run the next statement afterwards.
  virtual void Close() = 0;
};

class Database {
 public:
  // Checks the connection string's form without connecting. The handle must outlive its Rows.
  static Result<std::unique_ptr<Database>> Open(Driver driver, std::string_view conn_string);
  virtual ~Database() = default;

  virtual Driver Kind() const = 0;
  // Connects when not connected and makes one round trip.
  virtual Status Ping(const Deadline& d) = 0;
  // Runs a statement; gives the number of rows affected as the database reports it (0 when it
  // cannot tell). Without parameters the text may hold several statements.
  virtual Result<int64_t> Exec(std::string_view sql, const std::vector<Param>& params,
                               const Deadline& d) = 0;
  // Runs one statement that returns rows.
  virtual Result<std::unique_ptr<Rows>> Query(std::string_view sql,
                                              const std::vector<Param>& params,
                                              const Deadline& d) = 0;
  virtual void Close() = 0;
};

}  // namespace vorn::userdb
