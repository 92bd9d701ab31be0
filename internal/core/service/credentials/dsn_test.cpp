/*
 * Runs NormalizeDSN over a table of accepted and refused URLs and compares driver, connection
 * string or error text as one string.
 */
#include "internal/core/service/credentials/dsn.hpp"

#include <gtest/gtest.h>

namespace vorn::core::service::credentials {
namespace {

// A copy of the text in dsn.cpp, where it is local to the file; a change of wording has to be made
// in both.
constexpr const char* kUnsupported =
    "unsupported database URL (use postgres://, jdbc:postgresql://\u2026, sqlite:, "
    "jdbc:sqlite:\u2026, or path)";

TEST(NormalizeDSNTest, Forms) {
  struct Case {
    const char* url;
    const char* login;
    const char* password;
    const char* want;  // "pg:" or "sqlite:" then the connection string; else the error text
  };
  // Some rows differ in one detail only, and that detail is the rule: three slashes after
  // "sqlite:" leave an absolute path while "jdbc:sqlite:" keeps what follows it, "c:" and "d:" are
  // paths while "e:" is refused, and a no-break space is trimmed like other blanks.
  for (const Case& c : std::initializer_list<Case>{
           // PostgreSQL forms and the user information.
           {"postgres://db:5432/app", "", "", "pg:postgres://db:5432/app"},
           {"  PostgreSQL://db/app?sslmode=disable  ", "", "", "pg:postgres://db/app?sslmode=disable"},
           {"JDBC:PostgreSQL:  //db:5432/app", "", "", "pg:postgres://db:5432/app"},
           {"jdbc:postgresql:db/app", "", "", "pg:postgres://db/app"},
           {"jdbc:postgres://db/app", "", "", "pg:postgres://db/app"},
           {"postgres://db/app", "alice", "s3cret", "pg:postgres://alice:s3cret@db/app"},
           {"postgres://db/app", "alice", "", "pg:postgres://alice@db/app"},
           {"postgres://db/app", "", "s3cret", "pg:postgres://db/app"},
           {"postgres://bob@db/app", "alice", "s3cret", "pg:postgres://bob:s3cret@db/app"},
           {"postgres://bob:own@db/app", "alice", "s3cret", "pg:postgres://bob:own@db/app"},
           {"postgres://bob:@db/app", "alice", "s3cret", "pg:postgres://bob:s3cret@db/app"},
           {"postgres://db/app", "a@b", "p@ss:/?#", "pg:postgres://a%40b:p%40ss:%2F%3F%23@db/app"},
           {"postgres://bob:p@ss@db/app", "", "", "pg:postgres://bob:p%40ss@db/app"},
           {"POSTGRES://[::1]:5433/app", "", "", "pg:postgres://[::1]:5433/app"},
           {"postgres://db:port/app", "", "", "parse postgres url: "},
           {"postgres://db /app", "", "", "parse postgres url: "},
           {"postgres://u:s3cret@db:x/app", "", "",
            "parse postgres url: invalid port \":x\" after host"},
           // SQLite forms.
           {"jdbc:sqlite:  /data/app.db ", "", "", "sqlite:/data/app.db"},
           {"jdbc:sqlite://data/app.db", "", "", "sqlite://data/app.db"},
           {"SQLite:///data/app.db", "", "", "sqlite:/data/app.db"},
           {"sqlite:app.db", "", "", "sqlite:app.db"},
           {":MEMORY:", "", "", "sqlite::MEMORY:"},
           {"./app.db", "", "", "sqlite:./app.db"},
           {"/var/app.db", "", "", "sqlite:/var/app.db"},
           {"C:\\data\\app.db", "", "", "sqlite:C:\\data\\app.db"},
           {"d:/app.db", "", "", "sqlite:d:/app.db"},
           // Refusals.
           {"", "", "", "url is empty"},
           {" \t\u00a0", "", "", "url is empty"},
           {"e:/app.db", "", "", kUnsupported},
           {"file:/var/app.db", "", "", kUnsupported},
           {"app.db", "", "", kUnsupported},
           {"mysql://db/app", "", "", kUnsupported},
       }) {
    auto r = NormalizeDSN(c.url, c.login, c.password);
    std::string got;
    if (r) {
      // The prefix makes a wrong driver fail the comparison as well. It also explains
      // "sqlite::MEMORY:", which is the prefix followed by ":MEMORY:" in the letter case it was
      // given.
      got = std::string(r->driver == userdb::Driver::kPostgres ? "pg:" : "sqlite:") + r->conn_string;
    } else {
      got = r.error().Text();
    }
    std::string want = c.want;
    // Rows that expect the bare prefix leave the rest of the text to the URL library. The ":x"
    // port row is compared in full, which also proves that the password in its URL stays out of
    // the message.
    if (want == "parse postgres url: ") {  // the parser's own reason follows
      EXPECT_EQ(got.substr(0, want.size()), want) << c.url;
      // Longer than the prefix means that some reason was given.
      EXPECT_GT(got.size(), want.size()) << c.url;
    } else {
      EXPECT_EQ(got, want) << c.url;
    }
  }
}

}  // namespace
}  // namespace vorn::core::service::credentials
