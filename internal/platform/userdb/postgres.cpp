// The PostgreSQL driver over libpq's asynchronous interface, so that connecting, running a
// statement and reading its rows all wait on the socket under the caller's deadline. Rows are
// read in single-row mode: a large result is never held twice, and the deadline is checked between
// rows. When the deadline passes during a statement the server is asked to cancel it and the
// connection is dropped. libpq reaches the server through a relay (pg_relay.hpp) that refuses a
// message claiming more than the answer bound before libpq takes memory for it.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/userdb/drivers.hpp"
#include "internal/platform/userdb/pg_relay.hpp"
#include "internal/platform/userdb/pq_api.hpp"
#include "internal/platform/userdb/time_text.hpp"

namespace vorn::userdb::internal {
namespace {

// Type names by the server's built-in type ids, as the database calls them (upper case; arrays
// with a leading underscore).
const std::unordered_map<Oid, std::string_view>& TypeNames() {
  static const auto* names = new std::unordered_map<Oid, std::string_view>{
      {16, "BOOL"},          {17, "BYTEA"},        {18, "CHAR"},         {19, "NAME"},
      {20, "INT8"},          {21, "INT2"},         {23, "INT4"},         {24, "REGPROC"},
      {25, "TEXT"},          {26, "OID"},          {28, "XID"},          {114, "JSON"},
      {142, "XML"},          {194, "PG_NODE_TREE"}, {600, "POINT"},      {601, "LSEG"},
      {602, "PATH"},         {603, "BOX"},         {604, "POLYGON"},     {628, "LINE"},
      {650, "CIDR"},         {700, "FLOAT4"},      {701, "FLOAT8"},      {705, "UNKNOWN"},
      {718, "CIRCLE"},       {790, "MONEY"},       {829, "MACADDR"},     {869, "INET"},
      {1000, "_BOOL"},       {1001, "_BYTEA"},     {1005, "_INT2"},      {1007, "_INT4"},
      {1009, "_TEXT"},       {1014, "_BPCHAR"},    {1015, "_VARCHAR"},   {1016, "_INT8"},
      {1021, "_FLOAT4"},     {1022, "_FLOAT8"},    {1033, "ACLITEM"},    {1042, "BPCHAR"},
      {1043, "VARCHAR"},     {1082, "DATE"},       {1083, "TIME"},       {1114, "TIMESTAMP"},
      {1115, "_TIMESTAMP"},  {1182, "_DATE"},      {1183, "_TIME"},      {1184, "TIMESTAMPTZ"},
      {1185, "_TIMESTAMPTZ"}, {1186, "INTERVAL"},  {1231, "_NUMERIC"},   {1266, "TIMETZ"},
      {1560, "BIT"},         {1562, "VARBIT"},     {1700, "NUMERIC"},    {2205, "REGCLASS"},
      {2206, "REGTYPE"},     {2249, "RECORD"},     {2278, "VOID"},       {2950, "UUID"},
      {2951, "_UUID"},       {3220, "PG_LSN"},     {3614, "TSVECTOR"},   {3615, "TSQUERY"},
      {3802, "JSONB"},       {3807, "_JSONB"},     {199, "_JSON"},       {3904, "INT4RANGE"},
      {3906, "NUMRANGE"},    {3908, "TSRANGE"},    {3910, "TSTZRANGE"},  {3912, "DATERANGE"},
      {3926, "INT8RANGE"},   {4072, "JSONPATH"},   {774, "MACADDR8"},    {5038, "PG_SNAPSHOT"},
  };
  return *names;
}

constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26,
              kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTimestamp = 1114,
              kTimestampTz = 1184;

std::string TrimEnd(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

Error ConnError(const PGconn* c) {
  std::string msg = c != nullptr ? TrimEnd(Pq().errorMessage(c)) : "out of memory";
  if (msg.empty()) msg = "connection failed";
  return Error(std::move(msg));
}

// "ERROR: relation "x" does not exist (SQLSTATE 42P01)".
Error ResultError(const PGresult* r, const PGconn* c) {
  const char* primary = Pq().resultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) {
    std::string msg = TrimEnd(Pq().resultErrorMessage(r));
    return msg.empty() ? ConnError(c) : Error(std::move(msg));
  }
  const char* severity = Pq().resultErrorField(r, PG_DIAG_SEVERITY);
  const char* state = Pq().resultErrorField(r, PG_DIAG_SQLSTATE);
  std::string msg = severity != nullptr ? std::string(severity) + ": " + primary : primary;
  if (state != nullptr) msg += std::string(" (SQLSTATE ") + state + ")";
  return Error(std::move(msg));
}

// How long a cancel request is waited for, and how many may still wait on their servers.
constexpr std::chrono::seconds kCancelLimit{2};
constexpr int kMaxCancelsWaiting = 8;

// Asks the server to cancel the statement in progress, by `cancel` (the relay's). A server may
// hold the cancel connection open, so the request runs on a thread of its own and is waited for
// at most kCancelLimit; the caller then goes on (dropping the connection). A cancel still waiting
// ends when its server closes it or at the relay's limit; while kMaxCancelsWaiting of them wait,
// no other is sent.
void RequestCancel(std::function<void()> cancel) {
  static std::atomic<int> waiting{0};
  if (cancel == nullptr || waiting.load() >= kMaxCancelsWaiting) return;
  struct Sent {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto sent = std::make_shared<Sent>();
  ++waiting;
  std::thread([cancel = std::move(cancel), sent] {
    cancel();
    --waiting;
    std::lock_guard lk(sent->mu);
    sent->done = true;
    sent->cv.notify_all();
  }).detach();
  std::unique_lock lk(sent->mu);
  sent->cv.wait_for(lk, kCancelLimit, [&] { return sent->done; });
}

// The options of a connection text.
struct ConnOptions {
  std::unordered_map<std::string, std::string> given;  // by name, those with a value
  // The option `key`: as given, else the environment variable `env`, else `fallback`.
  std::string Value(const char* key, const char* env, std::string fallback = "") const {
    if (auto it = given.find(key); it != given.end()) return it->second;
    const char* e = std::getenv(env);
    return e != nullptr && *e != '\0' ? std::string(e) : fallback;
  }
};

Result<ConnOptions> OptionsOf(const std::string& conn) {
  char* err = nullptr;
  PQconninfoOption* opts = Pq().conninfoParse(conn.c_str(), &err);
  if (opts == nullptr) {
    std::string msg = err != nullptr ? TrimEnd(err) : "invalid connection string";
    Pq().freemem(err);
    return Fail(std::move(msg));
  }
  ConnOptions o;
  for (const PQconninfoOption* p = opts; p->keyword != nullptr; ++p) {
    if (p->val != nullptr && *p->val != '\0') o.given[p->keyword] = p->val;
  }
  Pq().conninfoFree(opts);
  return o;
}

// The longest password file read.
constexpr size_t kMaxPasswordFile = size_t{1} << 20;

// The password a password file holds for a connection to `h` with the options `o`, found as
// libpq finds it (libpq itself looks for the relay's loopback port): the file named by passfile
// (or PGPASSFILE, or ~/.pgpass), only when no password is given and the file is private, its
// first "host:port:database:user:password" line whose fields match ("*" matches any; "\"
// escapes ":" and "\"); empty when none.
std::string PasswordFromFile(const ConnOptions& o, const PgTarget::Host& h) {
  if (!o.Value("password", "PGPASSWORD").empty()) return "";
  std::string file = o.Value("passfile", "PGPASSFILE");
  if (const char* home = std::getenv("HOME"); file.empty() && home != nullptr) {
    file = std::string(home) + "/.pgpass";
  }
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return "";
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(std::min<size_t>(static_cast<size_t>(st.st_size), kMaxPasswordFile), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  std::string os_user;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr) os_user = pw->pw_name;
  const std::string user = o.Value("user", "PGUSER", os_user);
  const std::string host =
      h.name.empty() || h.name == "/var/run/postgresql" ? std::string("localhost") : h.name;
  const std::string wanted[] = {host, h.port, o.Value("dbname", "PGDATABASE", user), user};
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        fields.back() += line[++i];
      } else if (line[i] == ':' && fields.size() < 5) {
        fields.emplace_back();
      } else {
        fields.back() += line[i];
      }
    }
    if (fields.size() < 5) continue;
    bool match = true;
    for (size_t i = 0; i < 4 && match; ++i) match = fields[i] == "*" || fields[i] == wanted[i];
    if (match) return fields[4];
  }
  return "";
}

// Where the relay takes a connection with the options `o`, as libpq would read them (its
// environment variables included).
Result<PgTarget> TargetOf(const ConnOptions& o) {
  auto value = [&](const char* key, const char* env, std::string fallback = "") {
    return o.Value(key, env, std::move(fallback));
  };
  auto split = [](const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t comma = list.find(',');; comma = list.find(',', start)) {
      out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  };
  const std::vector<std::string> hosts = split(value("host", "PGHOST"));
  const std::vector<std::string> addresses = split(value("hostaddr", "PGHOSTADDR"));
  const std::vector<std::string> ports = split(value("port", "PGPORT"));
  PgTarget t;
  const size_t n = std::max(hosts.size(), addresses.size());
  for (size_t i = 0; i < n; ++i) {
    PgTarget::Host h;
    h.name = i < hosts.size() ? hosts[i] : "";
    h.address = i < addresses.size() ? addresses[i] : "";
    if (h.name.empty() && h.address.empty()) h.name = "/var/run/postgresql";  // Debian's
    if (h.name.empty()) h.name = h.address;
    h.port = ports.size() == 1 ? ports[0] : i < ports.size() ? ports[i] : "";
    if (h.port.empty()) h.port = "5432";
    t.hosts.push_back(std::move(h));
  }
  t.sslmode = value("sslmode", "PGSSLMODE", "prefer");
  static constexpr std::string_view kSslModes[] = {"disable", "allow",     "prefer",
                                                   "require", "verify-ca", "verify-full"};
  if (std::find(std::begin(kSslModes), std::end(kSslModes), t.sslmode) == std::end(kSslModes)) {
    return Failf("invalid sslmode value: \"{}\"", t.sslmode);
  }
  // libpq's side of the relay is plain, so the relay cannot offer GSSAPI encryption.
  if (value("gssencmode", "PGGSSENCMODE") == "require") {
    return Fail("GSSAPI encryption is not supported (gssencmode=require)");
  }
  // The files libpq would take from ~/.postgresql when none are named.
  const char* home = std::getenv("HOME");
  auto own = [&](const char* name) {
    std::string path = home != nullptr ? std::string(home) + "/.postgresql/" + name : "";
    return !path.empty() && ::access(path.c_str(), R_OK) == 0 ? path : std::string();
  };
  t.sslrootcert = value("sslrootcert", "PGSSLROOTCERT", own("root.crt"));
  t.sslcert = value("sslcert", "PGSSLCERT", own("postgresql.crt"));
  t.sslkey = value("sslkey", "PGSSLKEY", own("postgresql.key"));
  return t;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { Pq().clear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Waits until the socket is readable (or writable) or the deadline passes.
Status WaitSocket(int fd, bool for_write, const Deadline& d) {
  if (fd < 0) return Fail("connection is closed");
  while (true) {
    if (d.Expired()) return Fail(d.Err());
    int slice = 100;  // short slices so that a stop request is seen
    if (auto left = d.Remaining()) slice = static_cast<int>(std::min<int64_t>(slice, left->count()));
    pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    int rc = poll(&p, 1, std::max(slice, 1));
    if (rc > 0) return {};
    if (rc < 0 && errno != EINTR) return Failf("poll: {}", std::strerror(errno));
  }
}

Value Convert(const char* text, int len, Oid type) {
  std::string_view s(text, static_cast<size_t>(len));
  switch (type) {
    case kBool:
      return s == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) return v;
      return std::string(s);
    }
    case kFloat4:
    case kFloat8: {
      std::string z(s);
      char* end = nullptr;
      double v = std::strtod(z.c_str(), &end);
      if (end != nullptr && *end == '\0' && !z.empty()) return v;
      return z;
    }
    case kBytea: {
      size_t n = 0;
      unsigned char* raw = Pq().unescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
      if (raw == nullptr) return std::string(s);
      Bytes b{std::string(reinterpret_cast<const char*>(raw), n)};
      Pq().freemem(raw);
      return b;
    }
    case kDate:
    case kTimestamp:
    case kTimestampTz:
      if (auto t = ParseTimeText(s)) return *t;
      return std::string(s);
    default:
      return std::string(s);
  }
}

class PostgresDatabase;

class PostgresRows final : public HeldRows {
 public:
  PostgresRows(PostgresDatabase* db, Deadline d, ResultPtr first);
  ~PostgresRows() override { Close(); }

  bool Next() override;
  void Close() override;

 private:
  // The row's values; false (the failure in err_) for a row past the answer bound.
  bool Take(const PGresult* r);

  PostgresDatabase* db_;
  Deadline deadline_;
  ResultPtr pending_;  // a row result not yet handed out
  std::vector<Oid> types_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string conn_string, std::string password)
      : conn_string_(std::move(conn_string)), password_(std::move(password)) {}
  ~PostgresDatabase() override { Close(); }

  Driver Kind() const override { return Driver::kPostgres; }

  Status Ping(const Deadline& d) override { return Masked(PingUnmasked(d)); }

  Result<int64_t> Exec(std::string_view sql, const std::vector<Param>& params,
                       const Deadline& d) override {
    return Masked(ExecUnmasked(sql, params, d));
  }

  Result<std::unique_ptr<Rows>> Query(std::string_view sql, const std::vector<Param>& params,
                                      const Deadline& d) override {
    return Masked(QueryUnmasked(sql, params, d));
  }

  // A server's error may quote the password it was sent (a statement that holds it, a login the
  // server words back): the errors the driver gives have it masked, as every text shown, stored
  // or logged must. A password of fewer than four characters is left, as it would mask words.
  Error Masked(Error e) const {
    if (password_.size() < 4 || e.Text().find(password_) == std::string::npos) return e;
    std::string text = e.Text();
    for (size_t at = text.find(password_); at != std::string::npos;
         at = text.find(password_, at + kMask.size())) {
      text.replace(at, password_.size(), kMask);
    }
    return Error(std::move(text));
  }
  template <class T>
  Result<T> Masked(Result<T> r) const {
    if (!r) return tl::unexpected(Masked(std::move(r.error())));
    return r;
  }

  // The mask of secrets in the texts the backend shows.
  static constexpr std::string_view kMask = "********";

  Status PingUnmasked(const Deadline& d) {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    VORN_TRY(Send(d, [&] { return Pq().sendQuery(conn_, ";"); }));
    return DrainResults(d).map([](int64_t) {});
  }

  Result<int64_t> ExecUnmasked(std::string_view sql, const std::vector<Param>& params,
                               const Deadline& d) {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    std::string text(sql);
    if (params.empty()) {
      // The simple protocol: the text may hold several statements.
      VORN_TRY(Send(d, [&] { return Pq().sendQuery(conn_, text.c_str()); }));
    } else {
      Bound b = BindParams(params);
      VORN_TRY(Send(d, [&] { return SendParams(text, b); }));
    }
    return DrainResults(d);
  }

  Result<std::unique_ptr<Rows>> QueryUnmasked(std::string_view sql,
                                              const std::vector<Param>& params,
                                              const Deadline& d) {
    if (d.Expired()) return Fail(d.Err());
    VORN_TRY(Connect(d));
    std::string text(sql);
    Bound b = BindParams(params);
    VORN_TRY(Send(d, [&] { return SendParams(text, b); }));
    Pq().setSingleRowMode(conn_);
    VORN_ASSIGN_OR_RETURN(PGresult * first, NextResult(d));
    ResultPtr r(first);
    if (r == nullptr) return Fail("the query gave no result");
    switch (Pq().resultStatus(r.get())) {
      case PGRES_SINGLE_TUPLE:
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK:
        return std::unique_ptr<Rows>(new PostgresRows(this, d, std::move(r)));
      default: {
        Error err = ResultError(r.get(), conn_);
        r.reset();
        Discard(d);
        return Fail(err);
      }
    }
  }

  void Close() override {
    if (conn_ != nullptr) {
      Pq().finish(conn_);
      conn_ = nullptr;
    }
    relay_.reset();
  }

  // The connection's failure: the relay's reason when it cut the connection, else libpq's.
  Error Failure(const PGconn* c) const {
    if (relay_ == nullptr) return ConnError(c);
    if (std::string fault = relay_->Fault(); !fault.empty()) return Error(std::move(fault));
    // libpq names the server it dialed: the relay's port, which stands for the server.
    std::string text = ConnError(c).Text();
    const std::string relayed = fmt::format("\"127.0.0.1\", port {}", relay_->port());
    if (const size_t at = text.find(relayed); at != std::string::npos) {
      text.replace(at, relayed.size(), relay_->Reached());
    }
    return Error(std::move(text));
  }

  // The next result of the statement in progress; nullptr when there is none left. On the
  // deadline the statement is cancelled and the connection dropped.
  Result<PGresult*> NextResult(const Deadline& d) {
    if (conn_ == nullptr) return Fail("connection is closed");
    while (Pq().isBusy(conn_)) {
      if (auto st = WaitSocket(Pq().socket(conn_), false, d); !st) {
        Abandon();
        return Fail(st.error());
      }
      if (!Pq().consumeInput(conn_)) {
        Error err = Failure(conn_);
        Close();
        return Fail(err);
      }
    }
    // What came before a message the relay refused is not read on.
    if (relay_ != nullptr && !relay_->Fault().empty()) {
      Error err = Failure(conn_);
      Close();
      return Fail(err);
    }
    return Pq().getResult(conn_);
  }

  // Asks the server to stop the statement in progress, then reads what it still sends.
  void CancelAndDiscard(const Deadline& d) {
    if (conn_ == nullptr) return;
    RequestCancel(relay_->Canceller());
    Discard(d);
  }

  // Reads and drops what is left of the statement in progress.
  void Discard(const Deadline& d) {
    while (conn_ != nullptr) {
      auto r = NextResult(d);
      if (!r || *r == nullptr) return;
      Pq().clear(*r);
    }
  }

 private:
  struct Bound {
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
  };

  // Parameters go as text, with the server inferring their types, except byte strings, which go
  // as binary bytea.
  static Bound BindParams(const std::vector<Param>& params) {
    Bound b;
    b.texts.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      bool null = false;
      int format = 0;
      Oid type = 0;
      std::string& t = b.texts[i];
      if (std::holds_alternative<Null>(p)) {
        null = true;
      } else if (auto* n = std::get_if<int64_t>(&p)) {
        t = std::to_string(*n);
      } else if (auto* f = std::get_if<double>(&p)) {
        t = fmt::format("{}", *f);
      } else if (auto* bo = std::get_if<bool>(&p)) {
        t = *bo ? "true" : "false";
      } else if (auto* s = std::get_if<std::string>(&p)) {
        t = *s;
      } else if (auto* by = std::get_if<Bytes>(&p)) {
        t = by->data;
        format = 1;
        type = kBytea;
      } else if (auto* tm = std::get_if<Time>(&p)) {
        t = FormatRFC3339(*tm, true);
      }
      b.types.push_back(type);
      b.formats.push_back(format);
      b.lengths.push_back(static_cast<int>(t.size()));
      b.values.push_back(null ? nullptr : t.c_str());
    }
    return b;
  }

  int SendParams(const std::string& text, const Bound& b) {
    return Pq().sendQueryParams(conn_, text.c_str(), static_cast<int>(b.values.size()),
                                b.types.data(), b.values.data(), b.lengths.data(), b.formats.data(),
                                0);
  }

  Status Connect(const Deadline& d) {
    if (conn_ != nullptr) return {};
    if (d.Expired()) return Fail(d.Err());
    VORN_ASSIGN_OR_RETURN(const ConnOptions options, OptionsOf(conn_string_));
    VORN_ASSIGN_OR_RETURN(PgTarget target, TargetOf(options));
    const auto limit = d.Remaining().value_or(kConnectLimit);
    VORN_ASSIGN_OR_RETURN(relay_, PgRelay::Open(std::move(target), limit));
    // libpq's password goes to the server the relay reached: the file's entry is that server's.
    const auto reached = relay_->AwaitServer(std::chrono::steady_clock::now() + limit);
    const std::string file_password = reached ? PasswordFromFile(options, *reached) : "";
    if (password_.empty()) password_ = file_password;
    // libpq reaches the server through the relay, which speaks TLS to the server when the
    // connection asks for it; the values after the connection text override its own.
    const std::string port = std::to_string(relay_->port());
    const char* keys[] = {"dbname",  "host",       "hostaddr",        "port",
                          "sslmode", "gssencmode", "client_encoding", "fallback_application_name",
                          "password", nullptr};
    const char* values[] = {conn_string_.c_str(),
                            "127.0.0.1",
                            "127.0.0.1",
                            port.c_str(),
                            "disable",
                            "disable",
                            "UTF8",
                            "vorn",
                            file_password.empty() ? nullptr : file_password.c_str(),
                            nullptr};
    PGconn* c = Pq().connectStartParams(keys, values, 1);
    // The relay gives up on the server at the deadline too: then the deadline is the reason.
    auto failed = [&](Error err) {
      Pq().finish(c);
      relay_.reset();
      return Fail(d.Expired() ? d.Err() : std::move(err));
    };
    if (c == nullptr || Pq().status(c) == CONNECTION_BAD) return failed(Failure(c));
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
      if (st == PGRES_POLLING_FAILED) return failed(Failure(c));
      if (auto w = WaitSocket(Pq().socket(c), st == PGRES_POLLING_WRITING, d); !w) {
        return failed(w.error());
      }
      st = Pq().connectPoll(c);
    }
    // Notices (and the user data they may quote) are not printed anywhere.
    Pq().setNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (Pq().setnonblocking(c, 1) != 0) return failed(Failure(c));
    conn_ = c;
    // Dates and times in ISO form, whatever the server's default style.
    VORN_TRY(Send(d, [&] { return Pq().sendQuery(conn_, "SET DateStyle TO ISO"); }));
    VORN_TRY(DrainResults(d));
    return {};
  }

  // Sends a statement and flushes it under the deadline.
  template <class SendFn>
  Status Send(const Deadline& d, SendFn send) {
    if (send() == 0) {
      Error err = Failure(conn_);
      Close();
      return Fail(err);
    }
    while (true) {
      int rc = Pq().flush(conn_);
      if (rc == 0) return {};
      if (rc < 0) {
        Error err = Failure(conn_);
        Close();
        return Fail(err);
      }
      if (auto st = WaitSocket(Pq().socket(conn_), true, d); !st) {
        Abandon();
        return Fail(st.error());
      }
      if (!Pq().consumeInput(conn_)) {
        Error err = Failure(conn_);
        Close();
        return Fail(err);
      }
    }
  }

  // Reads every result of the statement in progress: the first failure, else the number of rows
  // the last command affected.
  Result<int64_t> DrainResults(const Deadline& d) {
    std::optional<Error> err;
    int64_t affected = 0;
    while (true) {
      VORN_ASSIGN_OR_RETURN(PGresult * raw, NextResult(d));
      if (raw == nullptr) break;
      ResultPtr r(raw);
      switch (Pq().resultStatus(r.get())) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
        case PGRES_SINGLE_TUPLE: {
          const char* n = Pq().cmdTuples(r.get());
          affected = (n != nullptr && *n != '\0') ? std::strtoll(n, nullptr, 10) : 0;
          break;
        }
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
          if (!err) err = Error("COPY to or from the client is not supported");
          Close();
          return Fail(*err);
        default:
          if (!err) err = ResultError(r.get(), conn_);
      }
    }
    if (err) return Fail(*err);
    return affected;
  }

  // The deadline passed with a statement in progress: ask the server to cancel it, then drop
  // the connection.
  void Abandon() {
    if (conn_ == nullptr) return;
    RequestCancel(relay_->Canceller());
    Close();
  }

  std::string conn_string_;
  // The password the server was sent: the connection text's, or its password file's.
  std::string password_;
  PGconn* conn_ = nullptr;
  std::unique_ptr<PgRelay> relay_;  // while connected
  // How long connecting may take when the caller sets no deadline.
  static constexpr std::chrono::seconds kConnectLimit{30};
};

PostgresRows::PostgresRows(PostgresDatabase* db, Deadline d, ResultPtr first)
    : db_(db), deadline_(std::move(d)) {
  const PGresult* r = first.get();
  int n = Pq().nfields(r);
  for (int i = 0; i < n; ++i) {
    Oid type = Pq().ftype(r, i);
    auto it = TypeNames().find(type);
    columns_.push_back(
        Column{Pq().fname(r, i), it != TypeNames().end() ? std::string(it->second) : ""});
    types_.push_back(type);
  }
  if (Pq().resultStatus(r) == PGRES_SINGLE_TUPLE) {
    pending_ = std::move(first);
  } else {
    // No row at all: read what is left of the statement now.
    first.reset();
    db_->Discard(deadline_);
    done_ = true;
  }
}

bool PostgresRows::Take(const PGresult* r) {
  values_.clear();
  // A row is an answer of the server: one past the answer bound is refused before its values
  // are made. (The relay refuses its message first; this holds should the bounds differ.)
  size_t bytes = 0;
  for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
    bytes += static_cast<size_t>(Pq().getlength(r, 0, i));
  }
  if (bytes > limits::kMaxAnswerBytes) {
    err_ = Error(fmt::format("a row of {} bytes, more than the {} a row may take", bytes,
                             limits::kMaxAnswerBytes));
    return false;
  }
  values_.reserve(columns_.size());
  for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
    if (Pq().getisnull(r, 0, i)) {
      values_.emplace_back(Null{});
    } else {
      values_.push_back(Convert(Pq().getvalue(r, 0, i), Pq().getlength(r, 0, i), types_[i]));
    }
  }
  return true;
}

bool PostgresRows::Next() {
  if (done_) return false;
  if (pending_) {
    const bool taken = Take(pending_.get());
    pending_.reset();
    if (!taken) Close();
    return taken;
  }
  auto next = db_->NextResult(deadline_);
  if (!next) {
    err_ = db_->Masked(next.error());
    done_ = true;
    return false;
  }
  ResultPtr r(*next);
  if (r == nullptr) {
    done_ = true;
    return false;
  }
  switch (Pq().resultStatus(r.get())) {
    case PGRES_SINGLE_TUPLE:
      if (Take(r.get())) return true;
      r.reset();
      Close();
      return false;
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
      r.reset();
      db_->Discard(deadline_);
      done_ = true;
      return false;
    default:
      err_ = db_->Masked(ResultError(r.get(), nullptr));
      r.reset();
      db_->Discard(deadline_);
      done_ = true;
      return false;
  }
}

void PostgresRows::Close() {
  pending_.reset();
  if (!done_) {
    // Rows left unread: the server stops sending them rather than the client reading them all.
    done_ = true;
    db_->CancelAndDiscard(deadline_);
  }
}

}  // namespace

Result<std::unique_ptr<Database>> OpenPostgres(std::string_view conn_string) {
  VORN_TRY(LoadPq());
  std::string text(conn_string);
  VORN_ASSIGN_OR_RETURN(auto options, OptionsOf(text));
  std::string password = options.given["password"];
  return std::unique_ptr<Database>(new PostgresDatabase(std::move(text), std::move(password)));
}

}  // namespace vorn::userdb::internal
