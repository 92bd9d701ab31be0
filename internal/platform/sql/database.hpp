// SQL access: a database handle holding one connection behind a mutex, positional parameters,
// whole result sets in memory. Drivers: "sqlite" and "sqlite3".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::sql {

// The error for "no row" of a single-row lookup; callers test for it with Is().
inline const Error kErrNoRows = Error::Sentinel("sql: no rows in result set");

struct Null {
  friend bool operator==(Null, Null) { return true; }
};
using Blob = std::vector<uint8_t>;
// A parameter. A Time binds as stored time text; a bool as 1 or 0.
using Param = std::variant<Null, int64_t, double, std::string, Blob, Time, bool>;
// A column value as read.
using Value = std::variant<Null, int64_t, double, std::string, Blob>;

class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  size_t Size() const { return values_.size(); }
  const Value& At(size_t i) const { return values_.at(i); }
  bool IsNull(size_t i) const { return std::holds_alternative<Null>(values_.at(i)); }
  int64_t Int(size_t i) const;          // NULL reads 0; text is parsed
  double Double(size_t i) const;
  bool Bool(size_t i) const { return Int(i) != 0; }
  std::string Text(size_t i) const;     // NULL reads ""; numbers as their decimal text
  Blob Bytes(size_t i) const;
  Result<Time> TimeAt(size_t i) const;  // stored time text rules; NULL is an error

 private:
  std::vector<Value> values_;
};

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::string> decl_types;  // declared column types as the schema gives them
  std::vector<Row> rows;
};

struct ExecResult {
  int64_t last_insert_id = 0;
  int64_t rows_affected = 0;
};

class Database;

// The connection, held exclusively while a Conn lives (statements, transactions).
class Conn {
 public:
  Result<ExecResult> Exec(std::string_view query, const std::vector<Param>& params = {});
  Result<Rows> Query(std::string_view query, const std::vector<Param>& params = {});
  // Several statements separated by ";", no parameters.
  Status ExecScript(std::string_view script);

 private:
  friend class Database;
  Conn(void* native, std::atomic<uint64_t>* writes) : native_(native), writes_(writes) {}
  void* native_;
  std::atomic<uint64_t>* writes_;
};

class Database {
 public:
  // Fails with `sql: unknown driver %q (forgotten import?)` for a driver name it does not know.
  static Result<std::shared_ptr<Database>> Open(std::string_view driver, std::string_view dsn);
  ~Database();

  const std::string& Driver() const { return driver_; }
  const std::string& Dsn() const { return dsn_; }

  // Checks that the connection answers; with a deadline, waiting for the connection counts.
  Status Ping(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Checks that the database file answers a read, on a connection of its own, so that statements
  // running on the main connection are not waited for. A check that answered after `since`
  // stands for this one (checks arriving together cost one read). Fails when no answer comes by
  // `since` + `limit`, a lock that another connection holds included. A database in memory, which
  // no second connection can reach, is checked on the main connection.
  Status Check(std::chrono::steady_clock::time_point since, std::chrono::milliseconds limit);

  Result<ExecResult> Exec(std::string_view query, const std::vector<Param>& params = {});
  Result<Rows> Query(std::string_view query, const std::vector<Param>& params = {});
  Status ExecScript(std::string_view script);

  // Runs `fn` with the connection held; no other thread's statement runs meanwhile. Statements
  // that the holding thread runs through this handle meanwhile (Exec, Query, a repository) use
  // the held connection.
  Status WithConn(const std::function<Status(Conn&)>& fn);
  // BEGIN IMMEDIATE, `fn`, COMMIT; ROLLBACK when `fn` fails (or throws). A write lock that
  // another connection holds is waited for up to the connection's busy timeout. Every statement the calling
  // thread runs through this handle inside `fn` is part of the transaction. Inside another
  // transaction it is a savepoint: its failure undoes its own statements only.
  Status Transaction(const std::function<Status(Conn&)>& fn);
  Status Transaction(const std::function<Status()>& fn);

  void Close();
  bool Closed() const;

  // How many statements that may change the database (all but read-only ones) have run through
  // this handle, a Conn's and a transaction's included, whether they succeeded or not. The count
  // rises before the call that ran the statement returns, so a value read before a query and
  // read again unchanged later means that what the query found is still what the database holds
  // (other processes writing the same file aside).
  uint64_t Writes() const;

 private:
  struct Impl;
  Database(std::string driver, std::string dsn, std::unique_ptr<Impl> impl);
  std::string driver_, dsn_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::sql
