/*
 * Runs the database handle against real SQLite, in memory or on files in a temporary directory,
 * and checks what callers can rely on. The tests follow a handle's life: opening is lazy,
 * parameters go in and come back as rows, failures carry SQLite's text and code, and closing ends
 * use. The later tests turn on who holds the single connection. A thread inside a transaction
 * keeps using it through the handle, while other threads wait. Where threads are involved, flags,
 * sleeps and joins fix the order of events, so the order of those lines matters.
 */
#include "internal/platform/sql/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace vorn::sql {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a fresh directory, for cases that need a real file: checking that it exists, or
// reaching it from a second connection.
class DatabaseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string with the X's at the
    // end. The path is valid for dir_ only after the call.
    std::string tmpl = (fs::temp_directory_path() / "vorn-sql-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // Runs after the test body's local handles are destroyed. Removing the whole directory also
  // takes the side files SQLite puts next to a database, such as those of WAL mode.
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. Success
  // says nothing about the file itself, which is first touched by a statement or a ping.
  static std::shared_ptr<Database> MustOpen(const std::string& dsn) {
    auto db = Database::Open("sqlite", dsn);
    EXPECT_TRUE(db) << db.error().Text();
    return *db;
  }

  fs::path dir_;
};

TEST(DatabaseOpen, KnowsOnlyTheSqliteDriverNames) {
  EXPECT_TRUE(Database::Open("sqlite", ":memory:"));
  EXPECT_TRUE(Database::Open("sqlite3", ":memory:"));
  // Driver names are matched exactly: another letter case, a leading space or an empty name is
  // refused, and the error quotes the name as it was given.
  for (const char* name : {"pgx", "SQLite", " sqlite", ""}) {
    auto db = Database::Open(name, ":memory:");
    ASSERT_FALSE(db) << name;
    EXPECT_EQ(db.error().Text(),
              fmt::format("sql: unknown driver \"{}\" (forgotten import?)", name));
  }
}

TEST_F(DatabaseFile, OpensEveryFormOfDataSource) {
  struct Case {
    std::string dsn;
    std::string file;  // the file that must exist afterwards, or empty for in-memory
  };
  // Covers plain paths, paths with options, file: URIs with the scheme in several letter cases,
  // and the in-memory forms. The plain path with options shows that the part from "?" on does not
  // become part of the file name.
  const Case cases[] = {
      {PathOf("plain.db"), "plain.db"},
      {PathOf("opts.db") + "?cache=shared&mode=rwc", "opts.db"},
      {"file:" + PathOf("uri.db"), "uri.db"},
      {"FILE:" + PathOf("upper.db") + "?mode=rwc", "upper.db"},
      {"File://" + PathOf("authority.db"), "authority.db"},
      {":memory:", ""},
      {"file::memory:?cache=shared", ""},
      {PathOf("mem.db") + "?mode=memory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto db = MustOpen(c.dsn);
    // Opening alone creates no file, so a write is needed before the existence check below means
    // something.
    ASSERT_TRUE(db->Exec("CREATE TABLE t (x INTEGER)"));
    ASSERT_TRUE(db->Exec("INSERT INTO t VALUES (1)"));
    db->Close();
    if (!c.file.empty()) {
      EXPECT_TRUE(fs::exists(PathOf(c.file)));
    }
  }
  // With mode=memory the path is only a name, so nothing may appear on disk under it.
  EXPECT_FALSE(fs::exists(PathOf("mem.db")));
}

TEST_F(DatabaseFile, OpeningTouchesNothingUntilFirstUse) {
  // The directory "missing" does not exist and SQLite does not create directories, so the failure
  // surfaces at the first ping while Open still succeeds.
  auto db = MustOpen(PathOf("missing/x.db"));
  auto ping = db->Ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().Text(), "unable to open database file");
  // SQLite's extended codes keep the primary code in the low 8 bits. For example
  // SQLITE_CANTOPEN_ISDIR is 526, and 526 & 0xff is 14, which is SQLITE_CANTOPEN. The mask accepts
  // either form.
  EXPECT_EQ(ping.error().FindCode() & 0xff, SQLITE_CANTOPEN);

  auto later = MustOpen(PathOf("later.db"));
  EXPECT_FALSE(fs::exists(PathOf("later.db")));
  EXPECT_TRUE(later->Ping());
  EXPECT_TRUE(fs::exists(PathOf("later.db")));
}

TEST(Database, BindsParametersAndReadsValuesBack) {
  auto db = *Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(db->Exec(
      "CREATE TABLE v (id INTEGER PRIMARY KEY AUTOINCREMENT, i INTEGER, d REAL, s TEXT, b BLOB, "
      "t DATETIME, f INTEGER, n TEXT)"));
  // The instant is 11:03:07.1234 UTC. With the offset of 10800 s it is stored as 14:03:07.1234
  // +0300, the fraction losing its trailing zeros.
  Time when = Time::FromUnixNanos(1776682987'123'400'000);
  when.offset_seconds = 10800;
  when.zone = "MSK";
  auto ins = db->Exec("INSERT INTO v (i, d, s, b, t, f, n) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {int64_t{-7}, 2.5, std::string("tëxt"), Blob{0, 1, 255}, when, true, Null{}});
  ASSERT_TRUE(ins) << ins.error().Text();
  EXPECT_EQ(ins->last_insert_id, 1);
  EXPECT_EQ(ins->rows_affected, 1);

  // typeof(t) reports the storage class, which proves the time went in as text. Being an
  // expression and not a column, it has no declared type, hence the empty last entry in
  // decl_types.
  auto rows = db->Query("SELECT i, d, s, b, t, f, n, typeof(t) FROM v WHERE id = ?", {int64_t{1}});
  ASSERT_TRUE(rows) << rows.error().Text();
  EXPECT_EQ(rows->columns,
            (std::vector<std::string>{"i", "d", "s", "b", "t", "f", "n", "typeof(t)"}));
  EXPECT_EQ(rows->decl_types, (std::vector<std::string>{"INTEGER", "REAL", "TEXT", "BLOB",
                                                        "DATETIME", "INTEGER", "TEXT", ""}));
  ASSERT_EQ(rows->rows.size(), 1u);
  const Row& r = rows->rows[0];
  EXPECT_EQ(r.Int(0), -7);
  EXPECT_EQ(r.Double(1), 2.5);
  EXPECT_EQ(r.Text(2), "tëxt");
  EXPECT_EQ(r.Bytes(3), (Blob{0, 1, 255}));
  EXPECT_EQ(r.Text(4), "2026-04-20 14:03:07.1234 +0300 MSK");
  auto t = r.TimeAt(4);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, when);
  EXPECT_TRUE(r.Bool(5));
  EXPECT_TRUE(r.IsNull(6));
  EXPECT_EQ(r.Text(6), "");
  // NULL has no neutral time to stand for it, so it gives an error here, whereas Text gives an
  // empty string.
  EXPECT_FALSE(r.TimeAt(6));
  EXPECT_EQ(r.Text(7), "text");
  EXPECT_EQ(r.Int(2), 0);  // text that is no number
}

// Time columns keep the stored time text of any year from 0000 to 9999 and read it back exactly;
// a column holding whole seconds since 1970 reads as that second, however far out.
TEST(Database, TimesOfEveryYearReadBackAsStored) {
  auto db = *Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(db->Exec("CREATE TABLE w (n INTEGER, t DATETIME)"));
  Time zero;
  Time far = Time::FromUnixSeconds(253402300799, 999'999'999);  // 9999-12-31T23:59:59.999999999Z
  Time east = Time::FromUnixSeconds(32503680000);                // 3000-01-01T00:00:00Z
  east.offset_seconds = 14 * 3600;
  east.zone = "LINT";
  // The cases sit at the edges. Second -62167219200 is 366 days before the zero time, since year 0
  // is a leap year. 9223372036.854775808 s is one nanosecond more than a signed 64-bit count of
  // nanoseconds since 1970 can hold, so a conversion through such a count would break it.
  const std::pair<Time, const char*> cases[] = {
      {zero, "0001-01-01 00:00:00 +0000 UTC"},
      {Time::FromUnixSeconds(-62167219200), "0000-01-01 00:00:00 +0000 UTC"},
      {Time::FromUnixSeconds(-14831769600), "1500-01-01 00:00:00 +0000 UTC"},
      {Time::FromUnixSeconds(9223372036, 854775808), "2262-04-11 23:47:16.854775808 +0000 UTC"},
      {east, "3000-01-01 14:00:00 +1400 LINT"},
      {far, "9999-12-31 23:59:59.999999999 +0000 UTC"},
  };
  int64_t n = 0;
  for (const auto& [t, text] : cases) {
    // The running number keeps the rows in the order of the cases, so the loop below can pair them
    // by index.
    ASSERT_TRUE(db->Exec("INSERT INTO w VALUES (?, ?)", {n++, t}));
  }
  auto rows = db->Query("SELECT t FROM w ORDER BY n");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Row& r = rows->rows[i];
    EXPECT_EQ(r.Text(0), cases[i].second);
    auto t = r.TimeAt(0);
    ASSERT_TRUE(t) << cases[i].second;
    EXPECT_EQ(*t, cases[i].first);
    // The offset is compared on its own, so the check does not depend on whether equality of times
    // looks at it.
    EXPECT_EQ(t->offset_seconds, cases[i].first.offset_seconds);
  }
  EXPECT_TRUE(rows->rows[0].TimeAt(0)->IsZero());

  // Bare integers are read as seconds since 1970. -62135596800 is 0001-01-01T00:00:00Z, the zero
  // time.
  auto seconds = db->Query("SELECT 32503680000, -62135596800");
  ASSERT_TRUE(seconds);
  EXPECT_EQ(FormatRFC3339(*seconds->rows[0].TimeAt(0)), "3000-01-01T00:00:00Z");
  EXPECT_TRUE(seconds->rows[0].TimeAt(1)->IsZero());
}

TEST(Database, ErrorsCarrySqliteTextAndCode) {
  auto db = *Database::Open("sqlite", ":memory:");
  auto missing = db->Query("SELECT * FROM x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "no such table: x");
  EXPECT_EQ(missing.error().FindCode(), SQLITE_ERROR);

  ASSERT_TRUE(db->ExecScript("CREATE TABLE u (name TEXT UNIQUE); INSERT INTO u VALUES ('a');"));
  auto dup = db->Exec("INSERT INTO u VALUES (?)", {std::string("a")});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(), "UNIQUE constraint failed: u.name");
  // The full extended code is expected here, 2067, and not the primary SQLITE_CONSTRAINT, 19. It
  // lets a caller tell a duplicate from other constraint failures.
  EXPECT_EQ(dup.error().FindCode(), SQLITE_CONSTRAINT_UNIQUE);

  // SQLite itself treats an unbound parameter as NULL, and a UNIQUE column accepts NULLs, so
  // without the count check this insert would quietly add a row.
  auto count = db->Exec("INSERT INTO u VALUES (?)", {});
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Text(), "sql: expected 1 arguments, got 0");
  // Parameters together with several statements are refused, and no row may be left behind: the
  // insert of 'b' below would otherwise hit the UNIQUE constraint.
  EXPECT_FALSE(db->Exec("INSERT INTO u VALUES (?); INSERT INTO u VALUES (?)",
                        {std::string("b"), std::string("c")}));
  // Without parameters, several statements run in order; trailing comments are fine.
  ASSERT_TRUE(db->Exec("INSERT INTO u VALUES ('b'); INSERT INTO u VALUES ('c'); -- done"));
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM u")->rows[0].Int(0), 3);
  EXPECT_TRUE(db->Query("SELECT 1; -- only a comment after").has_value());
}

TEST(Database, TransactionCommitsOrRollsBack) {
  auto db = *Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INTEGER)"));
  auto ok = db->Transaction([](Conn& c) -> Status {
    VORN_TRY(c.Exec("INSERT INTO t VALUES (?)", {int64_t{1}}));
    VORN_TRY(c.Exec("INSERT INTO t VALUES (?)", {int64_t{2}}));
    return {};
  });
  ASSERT_TRUE(ok);
  // The insert succeeds, so only the returned failure causes the rollback. The body's own error
  // comes back to the caller, and row 3 is gone from the query below.
  auto failed = db->Transaction([](Conn& c) -> Status {
    VORN_TRY(c.Exec("INSERT INTO t VALUES (?)", {int64_t{3}}));
    return Fail("stop");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "stop");
  auto rows = db->Query("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[1].Int(0), 2);
  // The connection is usable again after a rollback.
  EXPECT_TRUE(
      db->Transaction([](Conn& c) -> Status { return c.ExecScript("INSERT INTO t VALUES (4)"); }));
}

// Every way a statement can change the database counts once it has run, failed ones included;
// reads count nothing.
TEST(Database, WritesCountEveryStatementThatMayChangeTheDatabase) {
  auto db = *Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INTEGER PRIMARY KEY)"));
  struct Case {
    const char* name;
    std::function<void(Database&)> run;
    uint64_t counted;
  };
  // The cases share one table and depend on their order: the second insert of 1 fails because the
  // first one stayed, and the UPDATE then needs that row. A statement that fails to prepare never
  // runs and counts 0, while one that fails a constraint has run and counts 1.
  const std::vector<Case> cases = {
      {"a read through Exec", [](Database& d) { (void)d.Exec("SELECT * FROM t"); }, 0},
      {"a read through Query", [](Database& d) { (void)d.Query("SELECT x FROM t"); }, 0},
      {"a failed prepare", [](Database& d) { (void)d.Exec("INSERT INTO nowhere VALUES (1)"); }, 0},
      {"an insert", [](Database& d) { (void)d.Exec("INSERT INTO t VALUES (1)"); }, 1},
      {"an insert that fails a constraint",
       [](Database& d) { (void)d.Exec("INSERT INTO t VALUES (1)"); }, 1},
      {"a write through Query",
       [](Database& d) { (void)d.Query("UPDATE t SET x = 2 RETURNING x"); }, 1},
      {"two writes of one Exec",
       [](Database& d) { (void)d.Exec("DELETE FROM t; INSERT INTO t VALUES (3)"); }, 2},
      {"a script", [](Database& d) { (void)d.ExecScript("DELETE FROM t"); }, 1},
      {"a write on the held connection",
       [](Database& d) {
         (void)d.WithConn([](Conn& c) -> Status {
           VORN_TRY(c.Exec("INSERT INTO t VALUES (4)"));
           return {};
         });
       },
       1},
      {"a transaction rolled back: begin, insert, rollback",
       [](Database& d) {
         (void)d.Transaction([](Conn& c) -> Status {
           VORN_TRY(c.Exec("INSERT INTO t VALUES (5)"));
           return Fail("stop");
         });
       },
       3},
  };
  for (const Case& c : cases) {
    // Only the difference is compared, since creating the table and the earlier cases have already
    // raised the count.
    const uint64_t before = db->Writes();
    c.run(*db);
    EXPECT_EQ(db->Writes() - before, c.counted) << c.name;
  }
}

TEST_F(DatabaseFile, StatementsOfTheHandleJoinTheCallersTransaction) {
  auto db = MustOpen(PathOf("tx.db"));
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INTEGER)"));
  // Reads through the handle, so when called inside a transaction it sees that transaction's
  // uncommitted rows. Each value is followed by a space, hence "1 3 ".
  auto values = [&] {
    auto rows = db->Query("SELECT x FROM t ORDER BY x");
    std::string out;
    for (const auto& r : rows->rows) out += r.Text(0) + " ";
    return out;
  };
  // Statements through the handle itself (as repositories run them) inside a transaction are
  // undone with it; an inner transaction is a savepoint whose failure undoes only its part.
  auto failed = db->Transaction([&]() -> Status {
    VORN_TRY(db->Exec("INSERT INTO t VALUES (1)"));
    auto inner = db->Transaction([&]() -> Status {
      VORN_TRY(db->Exec("INSERT INTO t VALUES (2)"));
      return Fail("inner");
    });
    // The inner failure is checked but not passed on, so the outer transaction continues.
    // Returning it here would roll back everything.
    EXPECT_FALSE(inner);
    VORN_TRY(db->Transaction([&]() -> Status {
      VORN_TRY(db->Exec("INSERT INTO t VALUES (3)"));
      return {};
    }));
    // Row 2 went with its savepoint, while 1 and 3 are still pending. The outer failure then
    // removes those too, although the savepoint of 3 had succeeded.
    EXPECT_EQ(values(), "1 3 ");
    return Fail("outer");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "outer");
  EXPECT_EQ(values(), "");
  ASSERT_TRUE(db->Transaction([&]() -> Status {
    VORN_TRY(db->Exec("INSERT INTO t VALUES (4)"));
    return db->Transaction([&]() -> Status {
      VORN_TRY(db->Exec("INSERT INTO t VALUES (5)"));
      return {};
    });
  }));
  EXPECT_EQ(values(), "4 5 ");
  // A throwing body rolls back and leaves the handle usable.
  EXPECT_THROW((void)db->Transaction([&]() -> Status {
    (void)db->Exec("INSERT INTO t VALUES (6)");
    // The exception has to pass through Transaction to the caller after the rollback, so row 6
    // must not show up below.
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(values(), "4 5 ");
  ASSERT_TRUE(db->Exec("INSERT INTO t VALUES (7)"));

  // Another thread waits for the transaction instead of joining it.
  std::thread other;
  ASSERT_TRUE(db->Transaction([&]() -> Status {
    VORN_TRY(db->Exec("INSERT INTO t VALUES (8)"));
    // The thread must not be joined inside the body: its DELETE waits for the connection this
    // thread holds, and both would wait forever. That is why it is declared outside.
    other = std::thread([&] { EXPECT_TRUE(db->Exec("DELETE FROM t")); });
    std::this_thread::sleep_for(50ms);
    // The pause gives the DELETE time to try. Had it joined the transaction, the table would be
    // empty here. It runs after the commit instead and removes all four rows.
    EXPECT_EQ(values(), "4 5 7 8 ");
    return {};
  }));
  other.join();
  EXPECT_EQ(values(), "");
}

// Another program (a backup tool, the user's own sqlite3) holds the write lock for 2 s: a
// transaction, whether it reads first or only writes, waits for it up to the busy timeout
// instead of failing at once with "database is locked".
TEST_F(DatabaseFile, WritesWaitForALockHeldByAnotherConnection) {
  auto db = MustOpen(PathOf("locked.db"));
  // The timeout must be well above the 2 s for which the lock is held, or the writes would give up
  // too early.
  ASSERT_TRUE(db->Exec("PRAGMA busy_timeout = 10000"));
  ASSERT_TRUE(db->Exec("PRAGMA journal_mode = WAL"));
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INTEGER)"));
  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const std::vector<Case> cases = {
      {"reads, then writes",
       [&]() -> Status {
         // In WAL mode a transaction that has read and then wants to write fails at once, without
         // waiting, if another connection has committed in between. Taking the write lock at the
         // start avoids this: the count is read after the other commit, so it is 1 and the row
         // inserted is 101.
         return db->Transaction([&]() -> Status {
           VORN_ASSIGN_OR_RETURN(Rows rows, db->Query("SELECT count(*) FROM t"));
           VORN_TRY(db->Exec("INSERT INTO t VALUES (?)", {rows.rows[0].Int(0) + 100}));
           return {};
         });
       }},
      {"writes only",
       [&]() -> Status { return db->Transaction([&]() -> Status {
           VORN_TRY(db->Exec("INSERT INTO t VALUES (1)"));
           return {};
         }); }},
      {"one statement",
       [&]() -> Status {
         VORN_TRY(db->Exec("INSERT INTO t VALUES (2)"));
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle has read the file before, as the backend has by then.
    ASSERT_TRUE(db->Query("SELECT count(*) FROM t"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(PathOf("locked.db").c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock right away. The rows written here are negative, so the final
    // count of x >= 0 sees only the handle's three writes, one per case.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (-1)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    std::thread holder([&] {
      std::this_thread::sleep_for(2s);
      EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    });
    auto t0 = std::chrono::steady_clock::now();
    Status st = c.write();
    auto took = std::chrono::steady_clock::now() - t0;
    // The holder still uses the second connection for its COMMIT, so it has to finish before that
    // connection is closed.
    holder.join();
    sqlite3_close(other);
    EXPECT_TRUE(st) << st.error().Text();
    // Shows that the write really waited. The clock starts slightly after the holder does, so the
    // bound is lower than the full 2 s.
    EXPECT_GE(took, 1500ms);
  }
  auto rows = db->Query("SELECT count(*) FROM t WHERE x >= 0");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows[0].Int(0), 3);
}

TEST_F(DatabaseFile, TimedPingWaitsForTheConnectionAtMostTheLimit) {
  auto db = MustOpen(PathOf("ping.db"));
  ASSERT_TRUE(db->Ping(1s));
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    (void)db->WithConn([&](Conn&) -> Status {
      // Tells the test that the connection is taken. Pinging earlier could find it free and
      // succeed.
      holding = true;
      while (!release) std::this_thread::sleep_for(1ms);
      return {};
    });
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  auto ping = db->Ping(20ms);
  // Release and join come before the assertion. A failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  release = true;
  holder.join();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().Text(), "context deadline exceeded");
  EXPECT_TRUE(db->Ping(1s));
}

TEST_F(DatabaseFile, ClosedHandleRefusesWork) {
  auto db = MustOpen(PathOf("closed.db"));
  ASSERT_TRUE(db->Ping());
  db->Close();
  EXPECT_TRUE(db->Closed());
  // SELECT 1 needs no table and would succeed on an open handle, so the error can only come from
  // the handle being closed.
  auto r = db->Exec("SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "sql: database is closed");
  db->Close();  // a second close is harmless
}

}  // namespace
}  // namespace vorn::sql
