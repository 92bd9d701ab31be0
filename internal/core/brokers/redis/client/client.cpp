/*
 * Runs Redis commands over non-blocking sockets: hiredis connects and formats, ReplyReader parses
 * what comes back. Do, Pipeline and Transaction all pass through Exchange, which takes a
 * connection, makes one Roundtrip and gives the connection back only if that succeeded. A
 * connection that failed midway is destroyed instead, so its leftover bytes cannot be read as the
 * answer to a later command. The mutex covers just the idle list and the closed flag and is not
 * held while the network is waited for. Eval and ScanNames are built on Do.
 */
#include "internal/core/brokers/redis/client/client.hpp"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace vorn::redis::client {
namespace {

// Two lowercase digits a byte, high half first: 0xaf becomes "af". The 20 bytes of SHA-1 thus give
// the 40 characters by which EVALSHA names a script.
std::string Sha1Hex(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xf]);
  }
  return out;
}

// Waits until a non-blocking connect is done, in short slices so that the stop token is seen soon.
Status AwaitConnected(std::stop_token stop, int fd, std::chrono::milliseconds limit,
                      const std::string& dial) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (stop.stop_requested()) return Fail(kErrCanceled);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail(dial + ": i/o timeout");
    pollfd p{fd, POLLOUT, 0};
    // Sleeps at most 50 ms at a time: with 5000 ms left it polls for 50, with 20 left for 20. A
    // slice that ends without an event, or a signal, goes round the loop and checks the stop token
    // and the deadline again.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    if (n < 0 && errno != EINTR) return Fail(dial + ": " + std::strerror(errno));
    if (n > 0) break;
  }
  // A refused connect also makes the socket ready, so readiness alone proves nothing; SO_ERROR
  // holds the real outcome, 0 for success.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  if (err != 0) return Fail(dial + ": " + std::strerror(err));
  return {};
}

}  // namespace

Status FirstError(const std::vector<Reply>& replies) {
  for (const Reply& r : replies) {
    if (r.IsError()) return Fail(r.str);
  }
  return {};
}

// Owns one hiredis context, and redisFree closes its socket too. Dropping the unique_ptr is
// therefore all that is needed to abandon a connection on an error path.
struct Client::Conn {
  redisContext* ctx = nullptr;
  ~Conn() {
    if (ctx != nullptr) redisFree(ctx);
  }
};

Client::Client(Settings settings) : settings_(std::move(settings)) {}

Client::~Client() { Close(); }

void Client::Close() {
  // Declared outside the locked block, so the sockets are closed after the mutex is released.
  // Connections in use at this moment are not in idle_; Give drops them when they come back.
  std::vector<std::unique_ptr<Conn>> gone;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    gone.swap(idle_);
  }
}

// Reuses the connection returned last, or dials a new one when none is idle. The pool size does
// not limit how many connections are open at once, only how many are kept.
Result<std::unique_ptr<Client::Conn>> Client::Take(std::stop_token stop) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return Fail(std::string(kClientClosed));
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
  }
  if (stop.stop_requested()) return Fail(kErrCanceled);
  auto conn = std::make_unique<Conn>();
  const std::string& addr = settings_.address;
  if (!addr.empty() && addr.front() == '/') {
    conn->ctx = redisConnectUnixNonBlock(addr.c_str());
  } else {
    std::string host = "127.0.0.1";
    int port = 6379;
    if (!addr.empty()) {
      // The last colon splits host from port, so "[::1]:6380" gives "[::1]" and 6380. Without a
      // colon the port stays 6379, and ":6380" leaves an empty host, replaced below by 127.0.0.1.
      const size_t colon = addr.rfind(':');
      if (colon == std::string::npos) {
        host = addr;
      } else {
        host = addr.substr(0, colon);
        const std::string p = addr.substr(colon + 1);
        auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        // The port must be digits to its end and within 1 to 65535: "", "6379x" and "70000" are
        // all refused before any dialling.
        if (ec != std::errc() || ptr != p.data() + p.size() || port <= 0 || port > 65535) {
          return Fail("dial tcp: address " + addr + ": invalid port");
        }
      }
      if (host.empty()) host = "127.0.0.1";
      // The brackets only set an IPv6 host apart from its port; the connect call needs the bare
      // address, "::1".
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
    }
    conn->ctx = redisConnectNonBlock(host.c_str(), port);
  }
  if (conn->ctx == nullptr) return Fail("dial " + addr + ": cannot allocate a connection");
  const std::string dial = "dial tcp " + (addr.empty() ? std::string("127.0.0.1:6379") : addr);
  if (conn->ctx->err != 0) return Fail(dial + ": " + conn->ctx->errstr);
  VORN_TRY(AwaitConnected(stop, conn->ctx->fd, settings_.connect_timeout, dial));
  // The connection stays non-blocking: every exchange waits with poll() until its deadline.
  if (!settings_.username.empty() || !settings_.password.empty()) {
    // AUTH takes the password alone, or user name and password. This exchange has its own command
    // limit, and the caller's command starts its time only afterwards, so a first command on a new
    // connection can last longer than its limit.
    Args auth = {"AUTH"};
    if (!settings_.username.empty()) auth.push_back(settings_.username);
    auth.push_back(settings_.password);
    VORN_ASSIGN_OR_RETURN(auto replies, Roundtrip(stop, *conn, {auth}, settings_.command_timeout));
    // Returning here destroys the connection, so one whose login was refused does not enter the
    // pool.
    if (replies.front().IsError()) return Fail(replies.front().str);
  }
  return conn;
}

void Client::Give(std::unique_ptr<Conn> c) {
  std::lock_guard lk(mu_);
  // A connection that is not kept is closed as its pointer goes away. With a pool size of 4 and
  // six commands ending together, four connections stay and two are closed.
  if (closed_ || idle_.size() >= settings_.pool_size) return;
  idle_.push_back(std::move(c));
}

// Sends all commands as one block and reads until there is one reply for each, in order. Sending
// and receiving share one deadline. After any failure the connection may hold half an exchange and
// must not be used again.
Result<std::vector<Reply>> Client::Roundtrip(std::stop_token stop, Conn& conn,
                                             const std::vector<Args>& commands,
                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  for (const Args& cmd : commands) {
    // Lengths go along with the pointers, so an argument may hold zero bytes or line ends.
    // {"PING"} is written as *1\r\n$4\r\nPING\r\n.
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(cmd.size());
    lens.reserve(cmd.size());
    for (const auto& a : cmd) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    char* formatted = nullptr;
    const long long n =
        redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lens.data());
    if (n < 0 || formatted == nullptr) return Fail("redis: cannot format the command");
    out.append(formatted, static_cast<size_t>(n));
    redisFreeCommand(formatted);
  }
  const int fd = conn.ctx->fd;
  // A stop cuts the connection, so that a wait for the server returns at once.
  std::stop_callback cut(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
  // Waits for the socket until the deadline of the whole exchange, not of one read.
  auto wait = [&](short events) -> Status {
    while (true) {
      if (stop.stop_requested()) return Fail(kErrCanceled);
      // Rounded up, so that a last 0.4 ms still polls for 1 ms; zero or less then means that the
      // deadline has really passed.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Fail("redis: i/o timeout");
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
      if (r < 0 && errno != EINTR) return Fail(std::string("redis: ") + std::strerror(errno));
      if (r > 0) return {};
    }
  };
  std::string_view pending = out;
  while (!pending.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // would end the process by default. A send may take only part of the bytes; the rest stays in
    // pending.
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pending.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      VORN_TRY(wait(POLLOUT));
      continue;
    }
    // Asked before errno is used, because the stop callback's shutdown makes send fail as well,
    // and the caller should see a cancel and not a broken pipe.
    if (stop.stop_requested()) return Fail(kErrCanceled);
    return Fail(std::string("redis: ") + std::strerror(errno));
  }
  std::vector<Reply> replies;
  replies.reserve(commands.size());
  ReplyReader reader;
  char buf[64 * 1024];
  while (replies.size() < commands.size()) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      // A read may end inside a reply or hold several; the reader keeps the unfinished part until
      // the next Feed. It lives for the whole exchange, so its bounds count all replies together.
      VORN_TRY(reader.Feed(std::string_view(buf, static_cast<size_t>(n)), replies));
      continue;
    }
    // Comes before the test for 0, since a shutdown by the stop callback also reads as the end of
    // the stream.
    if (stop.stop_requested()) return Fail(kErrCanceled);
    if (n == 0) return Fail("redis: the server closed the connection");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      VORN_TRY(wait(POLLIN));
      continue;
    }
    return Fail(std::string("redis: ") + std::strerror(errno));
  }
  // More replies than commands: the connection is out of step and not kept.
  if (replies.size() > commands.size() || !reader.Idle()) {
    return Fail("redis: more replies than commands");
  }
  // A stop that arrives with the last bytes has already shut the socket down. Failing here keeps
  // Exchange from putting that connection into the pool.
  if (stop.stop_requested()) return Fail(kErrCanceled);
  return replies;
}

Result<std::vector<Reply>> Client::Exchange(std::stop_token stop, const std::vector<Args>& commands,
                                            std::chrono::milliseconds limit) {
  if (stop.stop_requested()) return Fail(kErrCanceled);
  VORN_ASSIGN_OR_RETURN(std::unique_ptr<Conn> conn, Take(stop));
  VORN_ASSIGN_OR_RETURN(auto replies, Roundtrip(stop, *conn, commands, limit));
  // Error replies from the server count as success at this level: the stream is still in step, so
  // the connection can be reused even when Do then fails.
  Give(std::move(conn));
  return replies;
}

Result<Reply> Client::Do(std::stop_token stop, const Args& args,
                         std::optional<std::chrono::milliseconds> limit) {
  VORN_ASSIGN_OR_RETURN(auto replies,
                        Exchange(stop, {args}, limit.value_or(settings_.command_timeout)));
  Reply r = std::move(replies.front());
  if (r.IsError()) return Fail(r.str);
  return r;
}

Result<std::vector<Reply>> Client::Pipeline(std::stop_token stop,
                                            const std::vector<Args>& commands) {
  // Answered without taking a connection, so an empty pipeline succeeds even on a closed client.
  if (commands.empty()) return std::vector<Reply>{};
  return Exchange(stop, commands, settings_.command_timeout);
}

Result<std::vector<Reply>> Client::Transaction(std::stop_token stop,
                                               const std::vector<Args>& commands) {
  std::vector<Args> all;
  all.reserve(commands.size() + 2);
  all.push_back({"MULTI"});
  for (const auto& c : commands) all.push_back(c);
  all.push_back({"EXEC"});
  VORN_ASSIGN_OR_RETURN(auto replies, Exchange(stop, all, settings_.command_timeout));
  // A command refused while queueing aborts the transaction: its error comes first.
  for (size_t i = 1; i + 1 < replies.size(); ++i) {
    if (replies[i].IsError()) return Fail(replies[i].str);
  }
  Reply& exec = replies.back();
  if (exec.IsError()) return Fail(exec.str);
  // A command can be queued and still fail when it runs; its error is then an element of EXEC's
  // array. Redis does not roll back, so the other commands have taken effect even though this call
  // fails.
  VORN_TRY(FirstError(exec.elements));
  return std::move(exec.elements);
}

Result<Reply> Client::Eval(std::stop_token stop, std::string_view script, const Args& keys,
                           const Args& args) {
  // Both forms share one layout: command, digest or text, number of keys, keys, arguments. The
  // count tells the server where the keys end.
  auto build = [&](std::string cmd, std::string first) {
    Args a = {std::move(cmd), std::move(first), std::to_string(keys.size())};
    a.insert(a.end(), keys.begin(), keys.end());
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };
  auto r = Do(stop, build("EVALSHA", Sha1Hex(script)));
  // NOSCRIPT means that nothing ran, so sending the text cannot run the script twice. Any other
  // error is returned, as the script may have done part of its work. EVAL also stores the script,
  // so the next EVALSHA finds it.
  if (r || r.error().Text().rfind("NOSCRIPT", 0) != 0) return r;
  return Do(stop, build("EVAL", std::string(script)));
}

std::string_view TypeName(Reply::Type type) {
  switch (type) {
    case Reply::Type::kNil:
      return "nil";
    case Reply::Type::kString:
      return "string";
    case Reply::Type::kStatus:
      return "status";
    case Reply::Type::kInteger:
      return "integer";
    case Reply::Type::kArray:
      return "array";
    case Reply::Type::kError:
      return "error";
  }
  return "unknown";
}

Result<std::string> TextOf(Reply reply, std::string_view step) {
  if (reply.type != Reply::Type::kString && reply.type != Reply::Type::kStatus) {
    return Failf(
        "redis: {}: the reply is {} {}, not a text", step,
        reply.type == Reply::Type::kInteger || reply.type == Reply::Type::kArray ? "an" : "a",
        TypeName(reply.type));
  }
  return std::move(reply.str);
}

Result<std::vector<std::string>> ScanNames(std::stop_token stop, Client& c,
                                           std::string_view pattern, const ScanBounds& bounds) {
  const auto deadline = std::chrono::steady_clock::now() + bounds.max_time;
  std::vector<std::string> out;
  std::string cursor = "0";
  for (size_t pass = 0;; ++pass) {
    // Tested before the request: a bound of 5 allows five SCANs and fails at the start of the
    // sixth.
    if (pass == bounds.max_passes) {
      return Failf("redis: SCAN: the cursor did not return to 0 within {} passes",
                   bounds.max_passes);
    }
    // Rounded up, so that a pass cut by the scan's time ends after the scan's deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return Failf("redis: SCAN: the cursor did not return to 0 within {} ms",
                   bounds.max_time.count());
    }
    Args args = {"SCAN", cursor};
    if (!pattern.empty()) {
      args.push_back("MATCH");
      args.push_back(std::string(pattern));
    }
    args.push_back("COUNT");
    args.push_back("100");
    // The shorter limit wins: with 1200 ms left of the scan and a command limit of 3000, this pass
    // gets 1200.
    auto answer = c.Do(stop, args, std::min(left, c.settings().command_timeout));
    // A pass cut off by the scan's own deadline would otherwise surface as a plain i/o timeout. A
    // cancel keeps its own error.
    if (!answer && std::chrono::steady_clock::now() >= deadline && !stop.stop_requested()) {
      return Failf("redis: SCAN: the cursor did not return to 0 within {} ms",
                   bounds.max_time.count());
    }
    VORN_ASSIGN_OR_RETURN(Reply r, std::move(answer));
    if (r.type != Reply::Type::kArray || r.elements.size() != 2 ||
        r.elements[0].type != Reply::Type::kString || r.elements[1].type != Reply::Type::kArray) {
      return Fail("redis: SCAN: the reply is not a cursor and a list of names");
    }
    for (Reply& k : r.elements[1].elements) {
      if (k.type != Reply::Type::kString) {
        return Failf("redis: SCAN: a name in the reply is {}", TypeName(k.type));
      }
      // Checked before adding, so exactly max_names names are still accepted and the next one
      // fails the scan.
      if (out.size() == bounds.max_names) {
        return Failf("redis: SCAN: more than {} names", bounds.max_names);
      }
      out.push_back(std::move(k.str));
    }
    // Only the cursor tells the end. With MATCH a page may well be empty while the cursor is not
    // 0, and the scan must go on.
    cursor = std::move(r.elements[0].str);
    if (cursor == "0") return out;
  }
}

}  // namespace vorn::redis::client
