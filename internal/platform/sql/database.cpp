/*
 * Runs SQL on one SQLite connection per Database, opened on first use and shared by threads under
 * the recursive mutex `mu`. The Database methods take the lock, fetch the connection and hand it
 * to ExecOn, QueryOn or ExecScriptOn; Conn reaches the same functions while WithConn already holds
 * the lock. Result rows are copied out as Values, which Row converts on request. Check reads the
 * file through a second connection under its own mutex, so it need not wait for `mu` unless the
 * database has no file. Close ends both connections for good.
 */
#include "internal/platform/sql/database.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace vorn::sql {
namespace {

sqlite3* Native(void* p) { return static_cast<sqlite3*>(p); }

// Takes the text and extended code of the latest call on `db`, so it has to run before any other
// call on that handle, closing included. `db` is null when SQLite could not allocate a handle;
// then only the fixed text for `rc` is available.
Error SqliteError(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  return Error::WithCode(code, msg != nullptr ? msg : sqlite3_errstr(rc));
}

// Lowers only `s`, so `prefix` has to be given in lower case. The cast keeps bytes above 0x7F from
// reaching std::tolower as negative values, for which it is undefined.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Escapes the characters that carry meaning inside the path of a SQLite URI.
std::string EscapeUriPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    // Left alone, "?" would start the query, "#" the fragment and "%" an escape. A "%20" in a
    // plain path becomes "%2520", which SQLite decodes back to the literal "%20".
    if (c == '%' || c == '?' || c == '#') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What sqlite3_open_v2 is given for a data source text: "file:" URIs with the scheme in lower
// case; a plain path with options after "?" becomes a URI whose query holds those options; other
// texts (":memory:", plain paths) as they are.
std::string OpenName(std::string_view dsn) {
  // Only the scheme is rewritten: `FILE:a.db?mode=ro` gives `file:a.db?mode=ro`. The rest is
  // already URI text, and escaping it again would change the path.
  if (StartsWithNoCase(dsn, "file:")) return "file:" + std::string(dsn.substr(5));
  size_t q = dsn.find('?');
  if (q == std::string_view::npos || q == 0) return std::string(dsn);
  // `a#1.db?mode=ro` is split at the first "?" and gives `file:a%231.db?mode=ro`. The options are
  // copied unescaped, since they are query syntax already.
  return "file:" + EscapeUriPath(dsn.substr(0, q)) + "?" + std::string(dsn.substr(q + 1));
}

// Owns a prepared statement and finalizes it on every way out of the enclosing scope, early
// returns included. It is filled through a pointer and not copied, since a copy would finalize the
// same statement twice.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() {
    if (s != nullptr) sqlite3_finalize(s);
  }
};

// Counts a statement that may change the database once it has run, whatever its outcome.
class CountedWrite {
 public:
  // Whether to count is settled here, while the statement exists. A null `st` means a script of
  // unknown content and counts; for a statement that SQLite reports as read-only `writes_` stays
  // null.
  CountedWrite(std::atomic<uint64_t>* writes, sqlite3_stmt* st)
      : writes_(st == nullptr || sqlite3_stmt_readonly(st) == 0 ? writes : nullptr) {}
  ~CountedWrite() {
    if (writes_ != nullptr) writes_->fetch_add(1);
  }
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  std::atomic<uint64_t>* writes_;
};

// True when `text` holds no further statement (only blanks, semicolons and comments).
bool NoStatementIn(sqlite3* db, std::string_view text) {
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // Text that does not compile counts as a further statement, so that ExecOn goes on to prepare
    // it and returns its error rather than dropping it in silence.
    if (sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK) return false;
    if (st != nullptr) {
      sqlite3_finalize(st);
      return false;
    }
    if (tail == p) break;
    p = tail;
  }
  return true;
}

// Checks the count before binding anything, then binds `params[0]` to SQLite's parameter 1 and so
// on. The wanted count is the highest parameter index, so `a = ?1 OR b = ?1` takes one argument,
// not two.
Status Bind(sqlite3* db, sqlite3_stmt* st, const std::vector<Param>& params) {
  int want = sqlite3_bind_parameter_count(st);
  if (static_cast<size_t>(want) != params.size()) {
    return Failf("sql: expected {} arguments, got {}", want, params.size());
  }
  for (int i = 0; i < want; ++i) {
    const Param& p = params[static_cast<size_t>(i)];
    int idx = i + 1;
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Null>) {
            return sqlite3_bind_null(st, idx);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return sqlite3_bind_int64(st, idx, v);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(st, idx, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The formatted time
            // below depends on this, as its string is gone before the statement is stepped.
            return sqlite3_bind_text64(st, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          } else if constexpr (std::is_same_v<T, Blob>) {
            return sqlite3_bind_blob64(st, idx, v.data(), v.size(), SQLITE_TRANSIENT);
          } else if constexpr (std::is_same_v<T, Time>) {
            std::string text = FormatStoredTime(v);
            return sqlite3_bind_text64(st, idx, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
          } else {
            return sqlite3_bind_int64(st, idx, v ? 1 : 0);
          }
        },
        p);
    if (rc != SQLITE_OK) return Fail(SqliteError(db, rc));
  }
  return {};
}

// Prepares the first statement of `query`; `*rest` is the text after it.
Status Prepare(sqlite3* db, std::string_view query, Stmt* out, std::string_view* rest) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &out->s, &tail);
  if (rc != SQLITE_OK) return Fail(SqliteError(db, rc));
  // Blanks and comments alone compile to no statement without being an error; refusing them here
  // keeps callers from binding or stepping a null one.
  if (out->s == nullptr) return Fail("sql: empty statement");
  *rest = query.substr(static_cast<size_t>(tail - query.data()));
  return {};
}

// Prepares the one statement of `query`.
Status PrepareOne(sqlite3* db, std::string_view query, Stmt* out) {
  std::string_view rest;
  VORN_TRY(Prepare(db, query, out, &rest));
  if (!NoStatementIn(db, rest)) return Fail("sql: several statements in one query; use ExecScript");
  return {};
}

// Goes by the type of the stored value, not the declared type of the column, so one column may
// give an int64_t in one row and a string in the next.
Value ColumnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      // The length is asked for after the text, as SQLite may convert the value when the text is
      // fetched. Passing it explicitly keeps embedded NUL bytes.
      return std::string(p != nullptr ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
      auto n = static_cast<size_t>(sqlite3_column_bytes(st, i));
      // SQLite gives a null pointer for a blob of length zero; it becomes an empty Blob and so
      // stays distinct from Null.
      return p != nullptr ? Blob(p, p + n) : Blob();
    }
    default:
      return Null{};
  }
}

// Runs the statements of `query`; several are allowed only when there are no parameters.
Result<ExecResult> ExecOn(sqlite3* db, std::atomic<uint64_t>* writes, std::string_view query,
                          const std::vector<Param>& params) {
  // Each statement is prepared only after the one before it has run, so `CREATE TABLE t(a); INSERT
  // INTO t VALUES(1)` works although the second part could not compile earlier. Nothing here opens
  // a transaction: when a later statement fails, the earlier ones keep their effect unless the
  // caller has opened one.
  std::string_view text = query;
  bool first = true;
  for (;;) {
    Stmt st;
    std::string_view rest;
    // Skipped on the first pass, so that an empty query fails in Prepare; afterwards it lets a
    // trailing semicolon or comment end the loop.
    if (!first && NoStatementIn(db, text)) break;
    VORN_TRY(Prepare(db, text, &st, &rest));
    // Tested before the first step, so nothing has run when the query is refused.
    if (first && !params.empty() && !NoStatementIn(db, rest)) {
      return Fail("sql: several statements in one query with parameters");
    }
    VORN_TRY(Bind(db, st.s, first ? params : std::vector<Param>{}));
    CountedWrite counted(writes, st.s);
    for (;;) {
      int rc = sqlite3_step(st.s);
      // Rows are dropped, but a statement with output, such as INSERT ... RETURNING, still has to
      // be stepped to SQLITE_DONE to finish.
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) break;
      return Fail(SqliteError(db, rc));
    }
    first = false;
    text = rest;
  }
  // Both values belong to the connection, not to this query: after a statement such as CREATE
  // TABLE they still tell of an earlier INSERT, UPDATE or DELETE.
  return ExecResult{sqlite3_last_insert_rowid(db), sqlite3_changes64(db)};
}

// Copies the whole result before returning, so the rows stay valid once the statement is finalized
// and the lock released; memory grows with the result. A statement without output columns, such as
// a plain UPDATE, also runs here and gives no rows.
Result<Rows> QueryOn(sqlite3* db, std::atomic<uint64_t>* writes, std::string_view query,
                     const std::vector<Param>& params) {
  Stmt st;
  VORN_TRY(PrepareOne(db, query, &st));
  VORN_TRY(Bind(db, st.s, params));
  CountedWrite counted(writes, st.s);
  Rows out;
  int n = sqlite3_column_count(st.s);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st.s, i);
    // Null for an expression such as `count(*)`; the empty text pushed for it keeps `decl_types`
    // in step with `columns`.
    const char* decl = sqlite3_column_decltype(st.s, i);
    out.columns.emplace_back(name != nullptr ? name : "");
    out.decl_types.emplace_back(decl != nullptr ? decl : "");
  }
  for (;;) {
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Fail(SqliteError(db, rc));
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values.push_back(ColumnValue(st.s, i));
    out.rows.emplace_back(std::move(values));
  }
  return out;
}

Status ExecScriptOn(sqlite3* db, std::atomic<uint64_t>* writes, std::string_view script) {
  // sqlite3_exec reads up to a terminating NUL, which a string_view does not promise.
  std::string text(script);
  CountedWrite counted(writes, nullptr);  // any statement of the script may write
  char* err = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    Error e =
        Error::WithCode(sqlite3_extended_errcode(db), err != nullptr ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return Fail(e);
  }
  return {};
}

// Reads the number at the start of the text and ignores what follows: " 12abc" gives 12 and "abc"
// gives 0. As int64_t, "1.9" gives 1, and a value out of range leaves `v` at 0.
template <class T>
T ParseNumber(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  if constexpr (std::is_same_v<T, int64_t>) {
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  } else {
    std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
  }
}

const Error kErrClosed = Error::Sentinel("sql: database is closed");

}  // namespace

// Row --------------------------------------------------------------------------------------------

int64_t Row::Int(size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return ParseNumber<int64_t>(*s);
  if (const auto* b = std::get_if<Blob>(&v)) {
    return ParseNumber<int64_t>(
        std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  }
  // Of the kinds that ColumnValue gives, only Null gets here, so NULL and a stored 0 look the same
  // to the caller.
  return 0;
}

double Row::Double(size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return ParseNumber<double>(*s);
  if (const auto* b = std::get_if<Blob>(&v)) {
    return ParseNumber<double>(
        std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  }
  return 0;
}

std::string Row::Text(size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  if (const auto* b = std::get_if<Blob>(&v)) return std::string(b->begin(), b->end());
  return "";
}

// Numbers go through Text, so the integer 12 gives the two bytes '1' and '2'. NULL and an empty
// blob both give an empty Blob.
Blob Row::Bytes(size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* b = std::get_if<Blob>(&v)) return *b;
  if (std::holds_alternative<Null>(v)) return {};
  std::string s = Text(i);
  return Blob(s.begin(), s.end());
}

// An integer counts as seconds since the Unix epoch. Unlike the other accessors this one fails on
// NULL instead of giving a default, and it refuses a floating-point value too.
Result<Time> Row::TimeAt(size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return ParseStoredTime(*s);
  if (const auto* b = std::get_if<Blob>(&v)) {
    return ParseStoredTime(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  }
  if (const auto* n = std::get_if<int64_t>(&v)) return Time::FromUnixSeconds(*n);
  if (std::holds_alternative<Null>(v)) {
    return Failf("sql: column {} is NULL, not a time", i);
  }
  return Failf("sql: column {} holds a number, not a time", i);
}

// Conn -------------------------------------------------------------------------------------------

Result<ExecResult> Conn::Exec(std::string_view query, const std::vector<Param>& params) {
  // Conn takes no lock itself; it relies on WithConn, which holds `mu` while the callback runs.
  return ExecOn(Native(native_), writes_, query, params);
}

Result<Rows> Conn::Query(std::string_view query, const std::vector<Param>& params) {
  return QueryOn(Native(native_), writes_, query, params);
}

Status Conn::ExecScript(std::string_view script) {
  return ExecScriptOn(Native(native_), writes_, script);
}

// Database ---------------------------------------------------------------------------------------

struct Database::Impl {
  std::string open_name;
  // Recursive: a thread that holds the connection (inside WithConn or Transaction) runs its
  // further statements on it, through any repository, and they belong to its transaction.
  std::recursive_timed_mutex mu;
  sqlite3* db = nullptr;  // opened on first use, under `mu`
  int tx_depth = 0;       // open transactions of the holding thread, under `mu`
  std::atomic<bool> closed{false};
  // Statements run that may have changed the database; counted while `mu` is held.
  std::atomic<uint64_t> writes{0};

  // The connection of Check, opened on its first use. Close takes `check_mu` after `mu`; Check
  // never takes `mu` while it holds `check_mu`.
  std::timed_mutex check_mu;
  sqlite3* check_db = nullptr;           // under `check_mu`
  sqlite3_stmt* check_stmt = nullptr;    // under `check_mu`
  bool check_on_main = false;            // under `check_mu`: the database is in memory
  // When the last check answered (steady clock ticks); read without `check_mu`.
  std::atomic<int64_t> check_answered{std::numeric_limits<int64_t>::min()};

  // With `check_mu` held.
  void CloseCheck() {
    // The statement goes first, as a live one would keep the connection open behind
    // sqlite3_close_v2. Clearing both pointers lets the next Check open anew.
    if (check_stmt != nullptr) sqlite3_finalize(check_stmt);
    if (check_db != nullptr) sqlite3_close_v2(check_db);
    check_stmt = nullptr;
    check_db = nullptr;
  }

  // With `mu` held: the open connection.
  Result<sqlite3*> Connection() {
    if (closed.load()) return Fail(kErrClosed);
    if (db != nullptr) return db;
    sqlite3* handle = nullptr;
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(open_name.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
      Error e = SqliteError(handle, rc);
      // SQLite may hand back a handle even when opening fails, and it has to be closed. `db` stays
      // null, so the next call tries again.
      sqlite3_close_v2(handle);
      return Fail(e);
    }
    sqlite3_extended_result_codes(handle, 1);
    db = handle;
    return db;
  }
};

// Nothing is opened yet: a bad path shows up as an error from the first call that needs the
// connection, not from here.
Result<std::shared_ptr<Database>> Database::Open(std::string_view driver, std::string_view dsn) {
  if (driver != "sqlite" && driver != "sqlite3") {
    return Failf("sql: unknown driver {} (forgotten import?)", Quote(driver));
  }
  auto impl = std::make_unique<Impl>();
  impl->open_name = OpenName(dsn);
  return std::shared_ptr<Database>(
      new Database(std::string(driver), std::string(dsn), std::move(impl)));
}

Database::Database(std::string driver, std::string dsn, std::unique_ptr<Impl> impl)
    : driver_(std::move(driver)), dsn_(std::move(dsn)), impl_(std::move(impl)) {}

Database::~Database() { Close(); }

// `limit` bounds only the wait for `mu`, not the opening or the query. Without it the call waits
// as long as another thread holds the connection.
Status Database::Ping(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock<std::recursive_timed_mutex> lock(impl_->mu, std::defer_lock);
  if (limit) {
    if (!lock.try_lock_for(*limit)) return Fail("context deadline exceeded");
  } else {
    lock.lock();
  }
  VORN_ASSIGN_OR_RETURN(sqlite3 * db, impl_->Connection());
  VORN_TRY(ExecOn(db, &impl_->writes, "SELECT 1", {}));
  return {};
}

// With `since` at 100 ms and a limit of 50 ms, a check that answered at 120 ms settles this one
// without a read, so callers arriving together can share one read of the file. Otherwise the
// deadline is 150 ms.
Status Database::Check(std::chrono::steady_clock::time_point since,
                       std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  Impl& im = *impl_;
  const auto deadline = since + limit;
  auto answered_since = [&] { return im.check_answered.load() > since.time_since_epoch().count(); };
  if (im.closed.load()) return Fail(kErrClosed);
  if (answered_since()) return {};
  std::unique_lock<std::timed_mutex> lock(im.check_mu, std::defer_lock);
  if (!lock.try_lock_until(deadline)) return Fail("context deadline exceeded");
  if (answered_since()) return {};
  // Close sets `closed` before it waits for `check_mu`, so testing again under the lock keeps a
  // connection from being opened after Close has ended the old one.
  if (im.closed.load()) return Fail(kErrClosed);
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  if (left() <= 0) return Fail("context deadline exceeded");
  if (im.check_db == nullptr && !im.check_on_main) {
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE a file that is gone gives an error instead of being created
    // empty. SQLite's own mutex is left out because `check_mu` guards the use of this handle.
    int rc = sqlite3_open_v2(im.open_name.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Error e = SqliteError(handle, rc);
      sqlite3_close_v2(handle);
      return Fail(e);
    }
    // An empty name means there is no file. A second connection to `:memory:` would see a
    // different, empty database, so the check has to use the main one.
    const char* file = sqlite3_db_filename(handle, "main");
    if (file == nullptr || *file == '\0') {
      sqlite3_close_v2(handle);
      im.check_on_main = true;
    } else {
      rc = sqlite3_prepare_v2(handle, "PRAGMA schema_version", -1, &im.check_stmt, nullptr);
      // Set before `rc` is looked at, so that CloseCheck also closes the handle when preparing
      // failed.
      im.check_db = handle;
      if (rc != SQLITE_OK) {
        Error e = SqliteError(handle, rc);
        im.CloseCheck();
        return Fail(e);
      }
    }
  }
  if (im.check_on_main) {
    // Ping takes `mu`, and Close takes `check_mu` while holding `mu`; keeping `check_mu` here
    // could deadlock the two.
    lock.unlock();
    return Ping(std::chrono::milliseconds(std::max<int64_t>(left(), 1)));
  }
  // The read takes the file's shared lock; a lock held elsewhere is retried until the deadline.
  sqlite3_busy_timeout(im.check_db, static_cast<int>(left()));
  int rc = sqlite3_step(im.check_stmt);
  if (rc != SQLITE_ROW) {
    Error e = SqliteError(im.check_db, rc);
    im.CloseCheck();  // opened anew by the next check
    return Fail(e);
  }
  // Ends the read and releases its lock on the file, which could otherwise hold up writers until
  // the next check.
  sqlite3_reset(im.check_stmt);
  im.check_answered.store(Clock::now().time_since_epoch().count());
  return {};
}

Result<ExecResult> Database::Exec(std::string_view query, const std::vector<Param>& params) {
  std::lock_guard<std::recursive_timed_mutex> lock(impl_->mu);
  VORN_ASSIGN_OR_RETURN(sqlite3 * db, impl_->Connection());
  return ExecOn(db, &impl_->writes, query, params);
}

Result<Rows> Database::Query(std::string_view query, const std::vector<Param>& params) {
  std::lock_guard<std::recursive_timed_mutex> lock(impl_->mu);
  VORN_ASSIGN_OR_RETURN(sqlite3 * db, impl_->Connection());
  return QueryOn(db, &impl_->writes, query, params);
}

Status Database::ExecScript(std::string_view script) {
  std::lock_guard<std::recursive_timed_mutex> lock(impl_->mu);
  VORN_ASSIGN_OR_RETURN(sqlite3 * db, impl_->Connection());
  return ExecScriptOn(db, &impl_->writes, script);
}

// Holds `mu` for the whole of `fn`, so statements of other threads cannot slip in between. For the
// same reason `fn` must not wait for another thread that uses this Database, as that thread would
// be waiting for `mu`.
Status Database::WithConn(const std::function<Status(Conn&)>& fn) {
  std::lock_guard<std::recursive_timed_mutex> lock(impl_->mu);
  VORN_ASSIGN_OR_RETURN(sqlite3 * db, impl_->Connection());
  Conn conn(db, &impl_->writes);
  return fn(conn);
}

Status Database::Transaction(const std::function<Status(Conn&)>& fn) {
  return WithConn([&](Conn& conn) -> Status {
    // The outermost transaction is BEGIN IMMEDIATE ... COMMIT; one opened inside it is a
    // savepoint, so that its failure undoes only its own statements. IMMEDIATE takes the write
    // lock up front, where a lock held by another connection is waited for up to the busy
    // timeout: a transaction that read first and then met the lock would fail at once.
    const int depth = impl_->tx_depth;
    // The outermost call sees depth 0 and raises `tx_depth` to 1; a call inside it opens the
    // savepoint `vorn_tx_1`, and one inside that `vorn_tx_2`.
    const std::string savepoint = fmt::format("vorn_tx_{}", depth);
    VORN_TRY(conn.ExecScript(depth == 0 ? std::string("BEGIN IMMEDIATE")
                                        : "SAVEPOINT " + savepoint));
    // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE has to follow.
    // Results are dropped so that the caller gets the first error.
    auto rollback = [&] {
      if (depth == 0) {
        // SQLite ends the transaction by itself after some errors, such as a full disk; autocommit
        // is then on again and a ROLLBACK would fail.
        if (sqlite3_get_autocommit(Native(conn.native_)) == 0) (void)conn.ExecScript("ROLLBACK");
      } else {
        (void)conn.ExecScript("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
      }
    };
    Status st;
    ++impl_->tx_depth;
    try {
      st = fn(conn);
    } catch (...) {
      // Without this the next outermost transaction would start with a savepoint instead of BEGIN
      // IMMEDIATE.
      --impl_->tx_depth;
      rollback();
      throw;
    }
    --impl_->tx_depth;
    if (!st) {
      rollback();
      return st;
    }
    // RELEASE only hands the changes to the enclosing transaction, which may still undo them; the
    // outermost COMMIT makes them last.
    Status commit = conn.ExecScript(depth == 0 ? std::string("COMMIT") : "RELEASE " + savepoint);
    if (!commit) {
      // A COMMIT refused because of another connection's lock leaves the transaction open, and the
      // next BEGIN would then fail.
      rollback();
      return commit;
    }
    return {};
  });
}

Status Database::Transaction(const std::function<Status()>& fn) {
  // Statements that `fn` runs through this Database on the same thread still join the transaction,
  // because they use the same connection.
  return Transaction([&](Conn&) { return fn(); });
}

void Database::Close() {
  if (!impl_) return;
  std::lock_guard<std::recursive_timed_mutex> lock(impl_->mu);
  if (impl_->closed.exchange(true)) return;
  if (impl_->db != nullptr) {
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
  }
  std::lock_guard<std::timed_mutex> check_lock(impl_->check_mu);
  impl_->CloseCheck();
}

bool Database::Closed() const { return impl_->closed.load(); }

// Equal values from two calls mean that no statement able to write finished in between. The
// reverse does not hold: failed statements count, and so do the BEGIN and COMMIT of a transaction
// that only reads.
uint64_t Database::Writes() const { return impl_->writes.load(); }

}  // namespace vorn::sql
