#include "internal/core/service/credentials/dsn.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "internal/common/sqlite_db.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::service::credentials {
namespace {

constexpr std::string_view kUnsupported =
    "unsupported database URL (use postgres://, jdbc:postgresql://\u2026, sqlite:, "
    "jdbc:sqlite:\u2026, or path)";

// Removes one pair of slashes at most, so "///data/app.db" keeps the slash that makes it absolute.
std::string_view StripSlashes(std::string_view s) {
  if (s.substr(0, 2) == "//") s.remove_prefix(2);
  return s;
}

// The text between "://" and the first "/", "?" or "#" after it.
std::string_view AuthorityOf(std::string_view text) {
  size_t start = text.find("://");
  if (start == std::string_view::npos) return {};
  start += 3;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(start, end - start);
}

// The user information ends at the last "@" of the authority, so that a password may hold "@";
// the "@"s before it are percent-encoded for the URL parser.
std::string EncodeInnerAts(std::string_view text) {
  size_t start = text.find("://");
  if (start == std::string_view::npos) return std::string(text);
  start += 3;
  // A raw "/", "?" or "#" ends the authority even inside a password, so those characters must
  // arrive percent-encoded.
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  size_t last_at = authority.rfind('@');
  if (last_at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  // In "bob:p@ss@db" the last "@" is at index 8, so the one at index 5 becomes "%40" and the rest
  // is appended from index 8: "bob:p%40ss@db".
  for (size_t i = 0; i < last_at; ++i) {
    if (authority[i] == '@') {
      out += "%40";
    } else {
      out.push_back(authority[i]);
    }
  }
  out.append(text.substr(start + last_at));
  return out;
}

Result<std::string> NormalizePostgresDSN(std::string_view text, std::string_view login,
                                         std::string_view password) {
  std::string prepared = EncodeInnerAts(text);
  // The parsed view points into `prepared`, which has to stay alive until `u` has copied it.
  auto parsed = boost::urls::parse_uri(prepared);
  if (!parsed) {
    return FailWrap("parse postgres url", Error(parsed.error().message()));
  }
  boost::urls::url u(*parsed);
  // The parser may stop early inside the authority; what it read must be all that was written.
  std::string_view authority = AuthorityOf(prepared);
  if (u.encoded_authority() != authority) {
    // Only the part after the last "@" goes into the error texts below, which keeps the password
    // out of them. Without an "@", npos + 1 is 0 and the whole authority is taken.
    std::string_view host_port = authority.substr(authority.rfind('@') + 1);
    size_t colon = host_port.rfind(':');
    // A colon followed by "]" lies inside an IPv6 address such as "[::1]" and starts no port.
    if (colon != std::string_view::npos && host_port.find(']', colon) == std::string_view::npos) {
      std::string_view port = host_port.substr(colon + 1);
      if (port.find_first_not_of("0123456789") != std::string_view::npos) {
        return FailWrap("parse postgres url",
                        Error("invalid port \":" + std::string(port) + "\" after host"));
      }
    }
    return FailWrap("parse postgres url", Error("invalid authority \"" + std::string(host_port) + "\""));
  }
  // The prefix was matched in any letter case, so "POSTGRES" is brought to lower case here.
  u.set_scheme("postgres");
  // A password without a login is not used, because the URL then has no user to attach it to. The
  // setters percent-encode, so "p@ss" is stored as "p%40ss".
  if (!u.has_userinfo()) {
    if (!login.empty()) {
      u.set_user(login);
      if (!password.empty()) u.set_password(password);
    }
  } else if ((!u.has_password() || u.password().empty()) && !password.empty()) {
    u.set_password(password);
  }
  return std::string(u.buffer());
}

}  // namespace

Result<DSN> NormalizeDSN(std::string_view url, std::string_view login, std::string_view password) {
  std::string s(text::TrimSpace(url));
  if (s.empty()) return Fail("url is empty");

  if (text::HasPrefixFold(s, "jdbc:postgresql:")) {
    s = "postgres://" + std::string(StripSlashes(text::TrimSpace(std::string_view(s).substr(16))));
  } else if (text::HasPrefixFold(s, "jdbc:postgres:")) {
    s = "postgres://" + std::string(StripSlashes(text::TrimSpace(std::string_view(s).substr(14))));
  }
  if (text::HasPrefixFold(s, "postgresql://")) s = "postgres://" + s.substr(13);

  if (text::HasPrefixFold(s, "postgres://")) {
    VORN_ASSIGN_OR_RETURN(std::string conn, NormalizePostgresDSN(s, login, password));
    return DSN{userdb::Driver::kPostgres, std::move(conn)};
  }
  if (text::HasPrefixFold(s, "jdbc:sqlite:")) {
    return DSN{userdb::Driver::kSQLite, std::string(text::TrimSpace(std::string_view(s).substr(12)))};
  }
  if (text::HasPrefixFold(s, "sqlite:")) {
    return DSN{userdb::Driver::kSQLite, std::string(StripSlashes(std::string_view(s).substr(7)))};
  }
  // A bare name such as "app.db" matches none of these and is refused; it needs "./" or "sqlite:"
  // in front.
  if (text::EqualFold(s, ":memory:") || s.rfind("./", 0) == 0 || s.rfind('/', 0) == 0 ||
      text::HasPrefixFold(s, "c:") || text::HasPrefixFold(s, "d:")) {
    return DSN{userdb::Driver::kSQLite, s};
  }
  return Fail(std::string(kUnsupported));
}

namespace {

// The absolute form of `path` with every symbolic link that exists followed; "" when it cannot
// be formed.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return "";
  // The weak form accepts a path whose last parts do not exist yet, which a journal file often
  // does not.
  std::filesystem::path out = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal().string();
  return out.string();
}

}  // namespace

ReservedFiles::ReservedFiles(const std::vector<std::string>& database_dsns,
                             const std::vector<std::string>& files) {
  for (const auto& dsn : database_dsns) {
    auto path = common::SqliteDSNFilePath(dsn);
    if (!path) continue;
    // The journal names are reserved whether or not the files exist at this moment, since SQLite
    // creates and removes them while it runs.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::string r = Resolved(*path + suffix);
      if (!r.empty()) paths_.push_back(std::move(r));
    }
  }
  for (const auto& f : files) {
    std::string r = Resolved(f);
    if (!r.empty()) paths_.push_back(std::move(r));
  }
}

bool ReservedFiles::Holds(std::string_view path) const {
  if (paths_.empty()) return false;
  const std::string resolved = Resolved(std::string(path));
  struct stat given {};
  // Compares device and inode numbers to catch hard links, whose paths differ. Both sides are read
  // at each call, so a reserved file created after construction is recognised too.
  const bool exists = !resolved.empty() && ::stat(resolved.c_str(), &given) == 0;
  for (const auto& p : paths_) {
    if (p == resolved) return true;
    struct stat own {};
    if (exists && ::stat(p.c_str(), &own) == 0 && own.st_dev == given.st_dev &&
        own.st_ino == given.st_ino) {
      return true;
    }
  }
  return false;
}

Result<std::unique_ptr<userdb::Database>> OpenUserDatabase(const DSN& dsn,
                                                          const ReservedFiles& reserved) {
  if (dsn.driver == userdb::Driver::kSQLite) {
    // The check comes before Open, so a refused file is not touched. An in-memory database has no
    // path and passes.
    if (auto path = common::SqliteDSNFilePath(dsn.conn_string); path && reserved.Holds(*path)) {
      return Failf("{} is a file of the backend itself and cannot be opened", Quote(*path));
    }
  }
  return userdb::Database::Open(dsn.driver, dsn.conn_string);
}

}  // namespace vorn::core::service::credentials
