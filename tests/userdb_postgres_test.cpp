// The user-database access layer against a real PostgreSQL 15 server of the test's own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "internal/platform/userdb/userdb.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"
#include "tests/support/hostile_server.hpp"
#include "tests/support/hostile_tls.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::userdb {
namespace {

using namespace std::chrono_literals;

class PostgresEnv : public ::testing::Environment {
 public:
  void SetUp() override { testing::StartPostgres(); }
  void TearDown() override { testing::StopPostgres(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PostgresEnv);

std::unique_ptr<Database> Connect() {
  auto db = Database::Open(Driver::kPostgres, testing::PostgresURL());
  EXPECT_TRUE(db) << (db ? "" : db.error().Text());
  return db ? std::move(*db) : nullptr;
}

using vorn::testing::SilentServer;

TEST(PostgresTest, OpenChecksTheFormAndPingConnects) {
  auto bad = Database::Open(Driver::kPostgres, "postgres://127.0.0.1/db?nosuchoption=1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid URI query parameter: \"nosuchoption\"");

  auto db = Connect();
  EXPECT_TRUE(db->Ping(Deadline::In(10s)));
  EXPECT_TRUE(db->Ping(Deadline::In(10s)));

  // A host that is a folder is the server's Unix socket there.
  auto by_socket =
      Database::Open(Driver::kPostgres, "host=" + testing::PostgresSocketDir() +
                                            " port=" + std::to_string(testing::PostgresPort()) +
                                            " user=postgres dbname=postgres");
  ASSERT_TRUE(by_socket);
  auto socket_ping = (*by_socket)->Ping(Deadline::In(10s));
  EXPECT_TRUE(socket_ping) << socket_ping.error().Text();

  // Nothing listens on a port the server just used and released.
  auto refused = Database::Open(Driver::kPostgres, "postgres://postgres@127.0.0.1:1/x");
  ASSERT_TRUE(refused);
  auto st = (*refused)->Ping(Deadline::In(10s));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("Connection refused"), std::string::npos) << st.error().Text();

  auto wrong_db = Database::Open(
      Driver::kPostgres,
      "postgres://postgres@127.0.0.1:" + std::to_string(testing::PostgresPort()) + "/nosuchdb");
  st = (*wrong_db)->Ping(Deadline::In(10s));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("database \"nosuchdb\" does not exist"), std::string::npos)
      << st.error().Text();
}

TEST(PostgresTest, PingOfASilentServerEndsAtTheDeadline) {
  SilentServer silent;
  auto db = Database::Open(Driver::kPostgres,
                           "postgres://u@127.0.0.1:" + std::to_string(silent.Port()) + "/x");
  ASSERT_TRUE(db);
  auto start = std::chrono::steady_clock::now();
  auto st = (*db)->Ping(Deadline::In(300ms));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A server that takes a statement and never answers it, and holds the cancel request's connection
// open: the statement ends at its deadline and the cancel at its own limit, the connection
// dropped, and the next call connects anew.
TEST(PostgresTest, ACancelTheServerHoldsOpenEndsAtItsLimit) {
  // Connections are served one after another: the cancel request waits, held, while the first
  // connection stays silent.
  vorn::testing::HostileServer server([&](vorn::testing::HostilePeer& p) {
    // The start-up packet, then "SET DateStyle TO ISO", each come in one piece.
    if (p.Read(8).size() < 8 || !vorn::testing::ServePostgresOpening(p)) return;
    p.Silence();
  });
  auto db = Database::Open(Driver::kPostgres, "postgres://u@" + server.Address() +
                                                  "/x?sslmode=disable&gssencmode=disable");
  ASSERT_TRUE(db);
  const auto cost = vorn::testing::CostOf([&] {
    auto rows = (*db)->Query("SELECT 1", {}, Deadline::In(500ms));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Text(), "context deadline exceeded");
  });
  EXPECT_GE(cost.took, 500ms);
  EXPECT_LT(cost.took, 5s);
  EXPECT_LE(cost.heap_growth, vorn::testing::kSlowAnswerHeapBound);
}

// The script of a server that answers `before` to the start-up packet (or, `at_query`, serves the
// connection's opening and reads the query after it), then a message of type `type` claiming
// 1 GB, then data without end. `refuses_tls`: a request for TLS is answered "N" first.
vorn::testing::HostileServer::Script ClaimingAGigabyte(std::string before, char type, bool at_query,
                                                       bool refuses_tls = false) {
  return [=](vorn::testing::HostilePeer& p) {
    if (refuses_tls && (p.Read(8).size() < 8 || !p.Send("N"))) return;
    if (p.Read(8).size() < 8) return;
    if (at_query) {
      if (!vorn::testing::ServePostgresOpening(p) || p.Read(5).empty()) return;
    } else if (!p.Send(before)) {
      return;
    }
    if (!p.Send(std::string(1, type) + vorn::testing::BigEndian(1u << 30, 4))) return;
    p.SendForever(std::string(1 << 16, 'x'));
  };
}

constexpr const char* kClaimRefused =
    "the server's message claims 1073741824 bytes, more than the 64 MiB bound";

// A query to the server at `address` with the connection options `options` fails with `error`,
// and libpq takes no memory for what the server claims.
void ExpectQueryFails(const std::string& address, const std::string& options,
                      const std::string& error) {
  auto db = Database::Open(Driver::kPostgres, "postgres://u@" + address + "/x?" + options);
  ASSERT_TRUE(db);
  const auto cost = vorn::testing::CostOf([&] {
    auto rows = (*db)->Query("SELECT 1", {}, Deadline::In(20s));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Text(), error);
  });
  EXPECT_LE(cost.heap_growth, vorn::testing::kSlowAnswerHeapBound);
}

// A server whose message claims 1 GB, at start-up or in a query's answer, then sends data without
// end: the call fails with the claim, and libpq never takes memory for it.
TEST(PostgresTest, AMessageClaimingMoreThanTheBoundIsRefusedBeforeItsMemory) {
  using vorn::testing::BigEndian;
  const struct {
    const char* name;
    std::string before;  // what the server answers the start-up with before the claim
    char type;           // the type of the message claiming 1 GB
    bool at_query;       // whether the claim answers the query (or the start-up)
  } cases[] = {
      {"a row", "", 'D', true},
      {"a row description", "", 'T', true},
      {"an authentication request", "", 'R', false},
      {"a notice at start-up", vorn::testing::PostgresMessage('R', BigEndian(0, 4)), 'N', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::testing::HostileServer server(ClaimingAGigabyte(c.before, c.type, c.at_query));
    ExpectQueryFails(server.Address(), "sslmode=disable&gssencmode=disable", kClaimRefused);
  }
}

// TLS ends in the relay, as the connection's sslmode asks: the bound holds inside it, the
// server's certificate is checked where asked, and a server without TLS is refused where TLS is
// required.
TEST(PostgresTest, TlsEndsInTheRelayAsTheSslModeAsks) {
  vorn::testing::TestCertificate cert;
  vorn::testing::TestCertificate other;
  const struct {
    const char* name;
    std::string options;
    bool tls;  // the server takes TLS (else it answers "N")
    std::string error;
  } cases[] = {
      {"required", "sslmode=require", true, kClaimRefused},
      // A socket directory beside an address names the host only: the address is dialed.
      {"required, the host a socket directory", "sslmode=require&host=/tmp&hostaddr=127.0.0.1",
       true, kClaimRefused},
      {"preferred", "", true, kClaimRefused},
      {"checked", "sslmode=verify-full&sslrootcert=" + cert.ca_file(), true, kClaimRefused},
      {"not trusted", "sslmode=verify-ca&sslrootcert=" + other.ca_file(), true,
       "failed: the server's certificate is not accepted: self-signed certificate"},
      {"refused where required", "sslmode=require", false,
       "failed: server does not support SSL, but SSL was required"},
      {"refused where preferred", "sslmode=prefer", false, kClaimRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = ClaimingAGigabyte("", 'D', true, !c.tls);
    vorn::testing::HostileServer server(
        c.tls ? vorn::testing::OverTlsAfter(cert, plain, vorn::testing::PostgresTlsOpening)
              : plain);
    ExpectQueryFails(server.Address(), c.options,
                     c.error.starts_with("failed: ")
                         ? "connection to server at \"127.0.0.1\", port " +
                               std::to_string(server.Port()) + " " + c.error
                         : c.error);
  }
}

// libpq would look up a password file's entry for the relay's loopback port: the driver finds
// the server's entry itself, as libpq would, and the server gets its password.
TEST(PostgresTest, APasswordFilesEntryForTheServerIsSent) {
  using vorn::testing::BigEndian;
  const auto message = vorn::testing::PostgresMessage;
  auto error = [&](const std::string& text) {
    return message('E', std::string("SERROR") + '\0' + "M" + text + '\0' + '\0');
  };
  const struct {
    const char* name;
    std::string lines;  // the file's lines, "PORT" standing for the server's port
    mode_t mode;
    std::string password;  // what the server takes ("": none is sent)
    std::string before;    // hosts tried before the server, none of them reachable
  } cases[] = {
      {"the server's entry", "127.0.0.1:PORT:x:u:secret\n", 0600, "secret", ""},
      {"after others, by wildcards", "# mine\nother:PORT:x:u:no\n127.0.0.1:1:x:u:no\n*:*:*:u:s3\n",
       0600, "s3", ""},
      {"escaped", "127.0.0.1:PORT:x:u:a\\:b\\\\c\n", 0600, "a:b\\c", ""},
      {"another user's", "127.0.0.1:PORT:x:v:secret\n", 0600, "", ""},
      {"a file others may read", "127.0.0.1:PORT:x:u:secret\n", 0644, "", ""},
      {"the entry of the host reached, not of the first",
       "127.0.0.1:1:x:u:no\n127.0.0.1:PORT:x:u:s4\n", 0600, "s4", "127.0.0.1:1,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::testing::HostileServer server([&](vorn::testing::HostilePeer& p) {
      if (p.Read(8).size() < 8 || !p.Send(message('R', BigEndian(3, 4)))) return;
      std::string got = p.Read(5);
      if (got.size() < 5 || got[0] != 'p') return;
      const size_t len =
          (static_cast<unsigned char>(got[3]) << 8) | static_cast<unsigned char>(got[4]);
      while (got.size() < 1 + len) {
        const std::string more = p.Read(1 + len - got.size());
        if (more.empty()) return;
        got += more;
      }
      if (got.substr(5, len - 4) != c.password + '\0') {
        (void)p.Send(error("another password"));
        return;
      }
      if (!vorn::testing::ServePostgresOpening(p) || p.Read(5).empty()) return;
      (void)p.Send(error("the password taken") + message('Z', "I"));
    });
    std::string lines = c.lines;
    for (size_t at = lines.find("PORT"); at != std::string::npos; at = lines.find("PORT")) {
      lines.replace(at, 4, std::to_string(server.Port()));
    }
    char path[] = "/tmp/vorn-pgpass-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::fchmod(fd, c.mode);
    ::close(fd);
    auto db = Database::Open(Driver::kPostgres, "postgres://u@" + c.before + server.Address() +
                                                    "/x?sslmode=disable&passfile=" + path);
    ASSERT_TRUE(db);
    auto rows = (*db)->Query("SELECT 1", {}, Deadline::In(10s));
    ::unlink(path);
    ASSERT_FALSE(rows);
    if (c.password.empty()) {
      EXPECT_NE(rows.error().Text().find("fe_sendauth: no password supplied"), std::string::npos)
          << rows.error().Text();
    } else {
      EXPECT_EQ(rows.error().Text(), "ERROR: the password taken");
    }
  }
}

// A row past the answer bound is refused before libpq takes memory for it: its message's claim
// is over the bound.
TEST(PostgresTest, ARowPastTheAnswerBoundIsRefused) {
  auto db = Connect();
  const auto cost = vorn::testing::CostOf([&] {
    auto rows =
        db->Query("SELECT 1 AS n, repeat('x', 70 * 1024 * 1024) AS big", {}, Deadline::In(60s));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Text(),
              "the server's message claims 73400335 bytes, more than the 64 MiB bound");
  });
  EXPECT_LE(cost.heap_growth, vorn::testing::kHostileAnswerHeapBound);
  // The database serves the next statement (on a connection of its own).
  auto one = db->Query("SELECT 1", {}, Deadline::In(10s));
  ASSERT_TRUE(one) << one.error().Text();
  EXPECT_TRUE((*one)->Next());
}

TEST(PostgresTest, ExecAndQueryWithKindsTypeNamesAndParameters) {
  auto db = Connect();
  Deadline d = Deadline::In(20s);
  auto n = db->Exec(
      "DROP TABLE IF EXISTS kinds; "
      "CREATE TABLE kinds (id int4, big int8, f float8, num numeric, ok bool, name text, "
      "  raw bytea, at timestamptz, day date, doc jsonb, v varchar(10));"
      "INSERT INTO kinds VALUES "
      " (1, 9007199254740993, 1.5, 12.340, true, 'a\"b', '\\x00ff', "
      "  '2024-01-02 03:04:05.25+00', '2024-02-29', '{\"k\": 1}', 'x'),"
      " (2, NULL, NULL, NULL, false, NULL, NULL, NULL, NULL, NULL, NULL)",
      {}, d);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 2);

  n = db->Exec("UPDATE kinds SET name = $1 WHERE id = $2", {std::string("it's"), int64_t{2}}, d);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 1);

  auto rows = db->Query("SELECT * FROM kinds WHERE id >= $1 ORDER BY id", {int64_t{1}}, d);
  ASSERT_TRUE(rows) << rows.error().Text();
  std::vector<std::string> types;
  for (const auto& c : (*rows)->Columns()) types.push_back(c.type_name);
  EXPECT_EQ(types, (std::vector<std::string>{"INT4", "INT8", "FLOAT8", "NUMERIC", "BOOL", "TEXT",
                                             "BYTEA", "TIMESTAMPTZ", "DATE", "JSONB", "VARCHAR"}));
  ASSERT_TRUE((*rows)->Next());
  const auto& v = (*rows)->Values();
  EXPECT_EQ(std::get<int64_t>(v[0]), 1);
  EXPECT_EQ(std::get<int64_t>(v[1]), 9007199254740993);
  EXPECT_EQ(std::get<double>(v[2]), 1.5);
  EXPECT_EQ(std::get<std::string>(v[3]), "12.340");
  EXPECT_EQ(std::get<bool>(v[4]), true);
  EXPECT_EQ(std::get<std::string>(v[5]), "a\"b");
  EXPECT_EQ(std::get<Bytes>(v[6]).data, std::string("\0\xff", 2));
  EXPECT_EQ(std::get<Time>(v[7]).UnixNanos(), 1704164645250000000);
  EXPECT_EQ(FormatRFC3339(std::get<Time>(v[8])), "2024-02-29T00:00:00Z");
  EXPECT_EQ(std::get<std::string>(v[9]), "{\"k\": 1}");
  ASSERT_TRUE((*rows)->Next());
  EXPECT_TRUE(std::holds_alternative<Null>((*rows)->Values()[1]));
  EXPECT_EQ(std::get<std::string>((*rows)->Values()[5]), "it's");
  EXPECT_FALSE((*rows)->Next());
  EXPECT_TRUE((*rows)->Err());
  (*rows)->Close();

  // A statement without a result set, sent down the query path, has no columns and no rows.
  rows = db->Query("UPDATE kinds SET v = 'y' WHERE id = 1", {}, d);
  ASSERT_TRUE(rows) << rows.error().Text();
  EXPECT_TRUE((*rows)->Columns().empty());
  EXPECT_FALSE((*rows)->Next());

  auto syntax = db->Query("SELEC 1", {}, d);
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().Text(), "ERROR: syntax error at or near \"SELEC\" (SQLSTATE 42601)");
  auto several = db->Query("SELECT 1; SELECT 2", {}, d);
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().Text(),
            "ERROR: cannot insert multiple commands into a prepared statement (SQLSTATE 42601)");
  auto exec_error = db->Exec("INSERT INTO nosuch VALUES (1)", {}, d);
  ASSERT_FALSE(exec_error);
  EXPECT_EQ(exec_error.error().Text(), "ERROR: relation \"nosuch\" does not exist (SQLSTATE 42P01)");

  // A row-time failure ends the iteration with its error, after the rows before it.
  rows = db->Query("SELECT 10 / (3 - g) FROM generate_series(1, 5) g", {}, d);
  ASSERT_TRUE(rows) << rows.error().Text();
  int seen = 0;
  while ((*rows)->Next()) ++seen;
  auto err = (*rows)->Err();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "ERROR: division by zero (SQLSTATE 22012)");
  (*rows)->Close();
  EXPECT_TRUE(db->Ping(Deadline::In(5s)));  // the handle is usable afterwards
  EXPECT_EQ(seen, 2);

  // Many rows are streamed.
  rows = db->Query("SELECT g FROM generate_series(1, 100000) g", {}, d);
  ASSERT_TRUE(rows);
  int64_t sum = 0;
  while ((*rows)->Next()) sum += std::get<int64_t>((*rows)->Values()[0]);
  EXPECT_TRUE((*rows)->Err());
  EXPECT_EQ(sum, int64_t{100000} * 100001 / 2);

  // Closing early stops the statement; the handle runs the next one at once.
  rows = db->Query("SELECT a FROM generate_series(1, 10000) a, generate_series(1, 10000) b", {}, d);
  ASSERT_TRUE(rows);
  ASSERT_TRUE((*rows)->Next());
  auto start = std::chrono::steady_clock::now();
  (*rows)->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(db->Ping(Deadline::In(5s)));
}

TEST(PostgresTest, DeadlineCancelsTheStatementOnTheServer) {
  auto db = Connect();
  const std::string marker = "SELECT pg_sleep(30) AS userdb_deadline_marker";
  auto start = std::chrono::steady_clock::now();
  auto rows = db->Query(marker, {}, Deadline::In(400ms));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Text(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  auto exec = db->Exec(marker, {}, Deadline::In(300ms));  // reconnects, then times out again
  ASSERT_FALSE(exec);
  EXPECT_TRUE(exec.error().Is(kErrDeadlineExceeded));

  auto watcher = Connect();
  int64_t running = -1;
  for (int i = 0; i < 50 && running != 0; ++i) {
    auto r = watcher->Query(
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = $1",
        {marker}, Deadline::In(5s));
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_TRUE((*r)->Next());
    running = std::get<int64_t>((*r)->Values()[0]);
    (*r)->Close();
    if (running != 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(running, 0);
}

}  // namespace
}  // namespace vorn::userdb
