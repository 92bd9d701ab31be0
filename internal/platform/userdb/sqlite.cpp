// The SQLite driver: a database file (or ":memory:") opened on first use. Deadlines are kept by a
// progress handler that interrupts a running statement and by a busy handler that stops waiting
// for a lock. A connection runs whatever SQL it is given as SQLite advises for SQL from others: it
// reaches its own file only (an authorizer refuses ATTACH, DETACH and VACUUM INTO, which would read
// or write any other file, the backend's own included, and the pragmas that move where files go),
// it cannot corrupt that file on purpose (defensive mode; writable_schema refused), and it reaches
// no code: extension loading and FTS3 tokenizers given by address stay off, and fts3_tokenizer(),
// which hands out the address of a tokenizer, is refused. Pragmas that would undo the connection's
// own settings (its busy handler, memory mapping off) or act on the whole process (heap limits)
// are refused as well; every other pragma works. No value grows past what an answer carries.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/userdb/drivers.hpp"
#include "internal/platform/userdb/time_text.hpp"

namespace vorn::userdb::internal {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// What sqlite3_open_v2 is given: a plain path with options after "?" becomes a "file:" URI whose
// query holds the options ("data.db?mode=ro"); other texts as they are.
std::string OpenName(std::string_view dsn, bool* uri) {
  *uri = false;
  if (StartsWithNoCase(dsn, "file:")) {
    *uri = true;
    return "file:" + std::string(dsn.substr(5));
  }
  size_t q = dsn.find('?');
  if (q == std::string_view::npos || q == 0) return std::string(dsn);
  std::string out = "file:";
  for (char c : dsn.substr(0, q)) {
    if (c == '%' || c == '#') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  *uri = true;
  return out + "?" + std::string(dsn.substr(q + 1));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// The pragmas no statement may use: those that move where files go (deprecated, and process-wide
// in effect), that let SQL write the schema table, or that set the heap limits of the whole
// process (the backend's own databases included).
constexpr std::string_view kRefusedPragmas[] = {
    "temp_store_directory", "data_store_directory", "writable_schema",
    "hard_heap_limit",      "soft_heap_limit",
};
// The pragmas that may be read but not set: the connection's busy handler keeps its deadline
// (busy_timeout would replace it) and memory mapping stays off (a mapped file that another
// process truncates ends the backend with SIGBUS).
constexpr std::string_view kReadOnlyPragmas[] = {"busy_timeout", "mmap_size"};
// fts3_tokenizer('name') answers the address of a tokenizer in the process.
constexpr std::string_view kRefusedFunctions[] = {"fts3_tokenizer"};

template <size_t N>
bool Listed(std::string_view name, const std::string_view (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](std::string_view l) { return EqualsNoCase(name, l); });
}

bool IsTimeType(std::string_view decl) {
  return decl == "DATE" || decl == "DATETIME" || decl == "TIMESTAMP";
}
bool IsBoolType(std::string_view decl) { return decl == "BOOLEAN" || decl == "BOOL"; }

class SQLiteDatabase;

class SQLiteRows final : public HeldRows {
 public:
  SQLiteRows(SQLiteDatabase* db, sqlite3_stmt* st, Deadline deadline);
  ~SQLiteRows() override { Close(); }

  bool Next() override;
  void Close() override;

 private:
  SQLiteDatabase* db_;
  sqlite3_stmt* st_;
  Deadline deadline_;
};

class SQLiteDatabase final : public Database {
 public:
  explicit SQLiteDatabase(std::string dsn) : dsn_(std::move(dsn)) {}
  ~SQLiteDatabase() override { Close(); }

  Driver Kind() const override { return Driver::kSQLite; }

  Status Ping(const Deadline& d) override {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    // Reads the file header, so that a file that is no database is found here.
    Guard g(this, d);
    sqlite3_stmt* st = nullptr;
    int rc = Prepare("SELECT 1 FROM sqlite_master LIMIT 1", &st, nullptr);
    if (rc == SQLITE_OK) {
      do {
        rc = sqlite3_step(st);
      } while (rc == SQLITE_ROW);
    }
    Error err = Failure(rc, d);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) return Fail(err);
    return {};
  }

  Result<int64_t> Exec(std::string_view sql, const std::vector<Param>& params,
                       const Deadline& d) override {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    Guard g(this, d);
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    int64_t affected = 0;
    bool first = true;
    while (p < end) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      int rc = Prepare(std::string_view(p, end - p), &st, &tail);
      if (rc != SQLITE_OK) return Fail(Failure(rc, d));
      if (st == nullptr) {  // blanks or a comment
        if (tail == p) break;
        p = tail;
        continue;
      }
      if (!params.empty()) {
        if (!first) {
          sqlite3_finalize(st);
          return Fail("several statements cannot take parameters");
        }
        if (auto bs = Bind(st, params); !bs) {
          sqlite3_finalize(st);
          return Fail(bs.error());
        }
      }
      first = false;
      do {
        rc = sqlite3_step(st);
      } while (rc == SQLITE_ROW);
      if (rc != SQLITE_DONE) {
        Error err = Failure(rc, d);
        sqlite3_finalize(st);
        return Fail(err);
      }
      affected = sqlite3_changes64(db_);
      if (sqlite3_stmt_readonly(st)) affected = 0;
      sqlite3_finalize(st);
      p = tail;
    }
    return affected;
  }

  Result<std::unique_ptr<Rows>> Query(std::string_view sql, const std::vector<Param>& params,
                                      const Deadline& d) override {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    Guard g(this, d);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = Prepare(sql, &st, &tail);
    if (rc != SQLITE_OK) return Fail(Failure(rc, d));
    if (st == nullptr) return Fail("the query holds no statement");
    if (!OnlyBlanksIn(std::string_view(tail, sql.data() + sql.size() - tail))) {
      sqlite3_finalize(st);
      return Fail("a query must be one statement");
    }
    if (auto bs = Bind(st, params); !bs) {
      sqlite3_finalize(st);
      return Fail(bs.error());
    }
    return std::unique_ptr<Rows>(new SQLiteRows(this, st, d));
  }

  void Close() override {
    if (db_ != nullptr) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
  }

  // While a Guard lives, the handle's deadline is `d`.
  class Guard {
   public:
    Guard(SQLiteDatabase* db, const Deadline& d) : db_(db), prev_(db->deadline_) {
      db_->deadline_ = &d;
      db_->refused_.clear();
    }
    ~Guard() { db_->deadline_ = prev_; }

   private:
    SQLiteDatabase* db_;
    const Deadline* prev_;
  };

  // The error of a failed call: the deadline's when the statement was interrupted for it.
  Error Failure(int rc, const Deadline& d) const {
    if (!refused_.empty()) {
      return Error::WithCode(rc, fmt::format("{} is not allowed on this connection", refused_));
    }
    if ((rc & 0xff) == SQLITE_INTERRUPT && d.Expired()) return d.Err();
    if (((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) && d.Expired()) return d.Err();
    const char* msg = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return Error::WithCode(rc, msg != nullptr ? msg : "sqlite error");
  }

  sqlite3* Native() const { return db_; }

 private:
  Status Connect(const Deadline& d) {
    if (db_ != nullptr) return {};
    if (d.Expired()) return Fail(d.Err());
    bool uri = false;
    std::string name = OpenName(dsn_, &uri);
    // A user's database is opened, never created: a mistyped path answers an error instead of
    // leaving an empty file behind.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (uri) flags |= SQLITE_OPEN_URI;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      return Fail(Error::WithCode(rc, msg));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_progress_handler(db, 1000, &SQLiteDatabase::OnProgress, this);
    sqlite3_busy_handler(db, &SQLiteDatabase::OnBusy, this);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // No value is built larger than an answer can carry.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(limits::kMaxAnswerBytes));
    sqlite3_set_authorizer(db, &SQLiteDatabase::OnAuthorize, this);
    db_ = db;
    return {};
  }

  int Prepare(std::string_view sql, sqlite3_stmt** st, const char** tail) {
    preparing_ = true;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), st, tail);
    preparing_ = false;
    return rc;
  }

  // An ATTACH met while a statement is prepared is the caller's own; one met while a statement
  // runs comes from VACUUM, which attaches its target: a nameless scratch file for a plain
  // VACUUM, the named file for VACUUM INTO.
  // A pragma comes with its name and its argument (none when it is read); a function call with
  // its name as the second text.
  static int OnAuthorize(void* self, int action, const char* arg1, const char* arg2,
                         const char* /*db_name*/, const char* /*trigger*/) {
    auto* db = static_cast<SQLiteDatabase*>(self);
    if (action == SQLITE_ATTACH) {
      if (!db->preparing_ && arg1 != nullptr && *arg1 == '\0') return SQLITE_OK;
      db->refused_ = db->preparing_ ? "ATTACH" : "VACUUM INTO";
      return SQLITE_DENY;
    }
    if (action == SQLITE_DETACH) {
      db->refused_ = "DETACH";
      return SQLITE_DENY;
    }
    if (action == SQLITE_PRAGMA && arg1 != nullptr &&
        (Listed(arg1, kRefusedPragmas) || (arg2 != nullptr && Listed(arg1, kReadOnlyPragmas)))) {
      db->refused_ = fmt::format("PRAGMA {}", arg1);
      return SQLITE_DENY;
    }
    if (action == SQLITE_FUNCTION && arg2 != nullptr && Listed(arg2, kRefusedFunctions)) {
      db->refused_ = fmt::format("{}()", arg2);
      return SQLITE_DENY;
    }
    return SQLITE_OK;
  }

  static int OnProgress(void* self) {
    const Deadline* d = static_cast<SQLiteDatabase*>(self)->deadline_;
    return d != nullptr && d->Expired() ? 1 : 0;
  }
  static int OnBusy(void* self, int /*count*/) {
    const Deadline* d = static_cast<SQLiteDatabase*>(self)->deadline_;
    if (d != nullptr && d->Expired()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
  }

  bool OnlyBlanksIn(std::string_view text) {
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      if (Prepare(std::string_view(p, end - p), &st, &tail) != SQLITE_OK) {
        return false;
      }
      if (st != nullptr) {
        sqlite3_finalize(st);
        return false;
      }
      if (tail == p) break;
      p = tail;
    }
    return true;
  }

  Status Bind(sqlite3_stmt* st, const std::vector<Param>& params) {
    int want = sqlite3_bind_parameter_count(st);
    if (want != static_cast<int>(params.size())) {
      return Failf("sql: expected {} arguments, got {}", want, params.size());
    }
    for (int i = 0; i < want; ++i) {
      const Param& p = params[i];
      int rc = SQLITE_OK;
      if (std::holds_alternative<Null>(p)) {
        rc = sqlite3_bind_null(st, i + 1);
      } else if (auto* n = std::get_if<int64_t>(&p)) {
        rc = sqlite3_bind_int64(st, i + 1, *n);
      } else if (auto* f = std::get_if<double>(&p)) {
        rc = sqlite3_bind_double(st, i + 1, *f);
      } else if (auto* b = std::get_if<bool>(&p)) {
        rc = sqlite3_bind_int64(st, i + 1, *b ? 1 : 0);
      } else if (auto* s = std::get_if<std::string>(&p)) {
        rc = sqlite3_bind_text64(st, i + 1, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (auto* by = std::get_if<Bytes>(&p)) {
        rc = sqlite3_bind_blob64(st, i + 1, by->data.data(), by->data.size(), SQLITE_TRANSIENT);
      } else if (auto* t = std::get_if<Time>(&p)) {
        std::string text = FormatRFC3339(*t, true);
        rc =
            sqlite3_bind_text64(st, i + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return Fail(Error::WithCode(rc, sqlite3_errmsg(db_)));
    }
    return {};
  }

  std::string dsn_;
  sqlite3* db_ = nullptr;
  const Deadline* deadline_ = nullptr;
  bool preparing_ = false;
  // The statement the authorizer refused in the current call, named in its error.
  std::string refused_;
};

SQLiteRows::SQLiteRows(SQLiteDatabase* db, sqlite3_stmt* st, Deadline deadline)
    : db_(db), st_(st), deadline_(std::move(deadline)) {
  int n = sqlite3_column_count(st_);
  columns_.reserve(n);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st_, i);
    const char* decl = sqlite3_column_decltype(st_, i);
    columns_.push_back(Column{name != nullptr ? name : "", decl != nullptr ? Upper(decl) : ""});
  }
}

bool SQLiteRows::Next() {
  if (done_ || st_ == nullptr) return false;
  SQLiteDatabase::Guard g(db_, deadline_);
  int rc = sqlite3_step(st_);
  if (rc != SQLITE_ROW) {
    done_ = true;
    if (rc != SQLITE_DONE) err_ = db_->Failure(rc, deadline_);
    return false;
  }
  values_.clear();
  values_.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    int col = static_cast<int>(i);
    const std::string& decl = columns_[i].type_name;
    switch (sqlite3_column_type(st_, col)) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(st_, col);
        if (IsBoolType(decl)) {
          values_.emplace_back(v != 0);
        } else {
          values_.emplace_back(v);
        }
        break;
      }
      case SQLITE_FLOAT:
        values_.emplace_back(sqlite3_column_double(st_, col));
        break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        std::string text(p != nullptr ? p : "", sqlite3_column_bytes(st_, col));
        if (IsTimeType(decl)) {
          if (auto t = ParseTimeText(text)) {
            values_.emplace_back(*t);
            break;
          }
        }
        values_.emplace_back(std::move(text));
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
        values_.emplace_back(
            Bytes{std::string(p != nullptr ? p : "", sqlite3_column_bytes(st_, col))});
        break;
      }
      default:
        values_.emplace_back(Null{});
    }
  }
  return true;
}

void SQLiteRows::Close() {
  if (st_ != nullptr) {
    sqlite3_finalize(st_);
    st_ = nullptr;
  }
  done_ = true;
}

}  // namespace

Result<std::unique_ptr<Database>> OpenSQLite(std::string_view conn_string) {
  if (conn_string.empty()) return Fail("sqlite: empty database name");
  return std::unique_ptr<Database>(new SQLiteDatabase(std::string(conn_string)));
}

}  // namespace vorn::userdb::internal
