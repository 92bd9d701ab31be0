#include "internal/core/brokers/redis/client/client.hpp"

#include <fcntl.h>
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

timeval ToTimeval(std::chrono::milliseconds d) {
  if (d.count() < 1) d = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return tv;
}

Reply Convert(const redisReply* r) {
  Reply out;
  if (r == nullptr) return out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::kString;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::kStatus;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::kError;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::kInteger;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::kArray;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default:
      break;
  }
  return out;
}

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
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    if (n < 0 && errno != EINTR) return Fail(dial + ": " + std::strerror(errno));
    if (n > 0) break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  if (err != 0) return Fail(dial + ": " + std::strerror(err));
  return {};
}

}  // namespace

std::string Reply::Text() const {
  if (type == Type::kInteger) return std::to_string(integer);
  return str;
}

int64_t Reply::Int() const {
  if (type == Type::kInteger) return integer;
  int64_t v = 0;
  std::from_chars(str.data(), str.data() + str.size(), v);
  return v;
}

const Reply* Reply::Field(std::string_view name) const {
  for (size_t i = 0; i + 1 < elements.size(); i += 2) {
    if (elements[i].str == name) return &elements[i + 1];
  }
  return nullptr;
}

Status FirstError(const std::vector<Reply>& replies) {
  for (const Reply& r : replies) {
    if (r.IsError()) return Fail(r.str);
  }
  return {};
}

struct Client::Conn {
  redisContext* ctx = nullptr;
  ~Conn() {
    if (ctx != nullptr) redisFree(ctx);
  }
};

Client::Client(Settings settings) : settings_(std::move(settings)) {}

Client::~Client() { Close(); }

void Client::Close() {
  std::vector<std::unique_ptr<Conn>> gone;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    gone.swap(idle_);
  }
}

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
      const size_t colon = addr.rfind(':');
      if (colon == std::string::npos) {
        host = addr;
      } else {
        host = addr.substr(0, colon);
        const std::string p = addr.substr(colon + 1);
        auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        if (ec != std::errc() || ptr != p.data() + p.size() || port <= 0 || port > 65535) {
          return Fail("dial tcp: address " + addr + ": invalid port");
        }
      }
      if (host.empty()) host = "127.0.0.1";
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
  // From here on the connection is used blocking, each read and write bounded by its timeout.
  const int fl = ::fcntl(conn->ctx->fd, F_GETFL);
  if (fl < 0 || ::fcntl(conn->ctx->fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
    return Fail(dial + ": " + std::strerror(errno));
  }
  conn->ctx->flags |= REDIS_BLOCK | REDIS_CONNECTED;
  if (!settings_.username.empty() || !settings_.password.empty()) {
    Args auth = {"AUTH"};
    if (!settings_.username.empty()) auth.push_back(settings_.username);
    auth.push_back(settings_.password);
    // The connection is not in the pool yet: exchange on it directly.
    std::vector<const char*> argv{};
    std::vector<size_t> lens;
    for (const auto& a : auth) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    redisSetTimeout(conn->ctx, ToTimeval(settings_.command_timeout));
    auto* r = static_cast<redisReply*>(
        redisCommandArgv(conn->ctx, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (r == nullptr) return Fail(std::string(conn->ctx->errstr));
    Reply reply = Convert(r);
    freeReplyObject(r);
    if (reply.IsError()) return Fail(reply.str);
  }
  return conn;
}

void Client::Give(std::unique_ptr<Conn> c) {
  std::lock_guard lk(mu_);
  if (closed_ || idle_.size() >= settings_.pool_size) return;
  idle_.push_back(std::move(c));
}

Result<std::vector<Reply>> Client::Exchange(std::stop_token stop, const std::vector<Args>& commands,
                                            std::chrono::milliseconds limit) {
  if (stop.stop_requested()) return Fail(kErrCanceled);
  VORN_ASSIGN_OR_RETURN(std::unique_ptr<Conn> conn, Take(stop));
  redisContext* c = conn->ctx;
  redisSetTimeout(c, ToTimeval(limit));
  for (const Args& cmd : commands) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(cmd.size());
    lens.reserve(cmd.size());
    for (const auto& a : cmd) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    if (redisAppendCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()) !=
        REDIS_OK) {
      return Fail(std::string(c->errstr));
    }
  }
  std::vector<Reply> replies;
  replies.reserve(commands.size());
  {
    // A stop cuts the connection, so that a read waiting for the server returns at once.
    const int fd = c->fd;
    std::stop_callback cut(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
    for (size_t i = 0; i < commands.size(); ++i) {
      void* raw = nullptr;
      if (redisGetReply(c, &raw) != REDIS_OK) {
        if (stop.stop_requested()) return Fail(kErrCanceled);
        if (c->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          return Fail("redis: i/o timeout");
        }
        return Fail(std::string(c->errstr));
      }
      replies.push_back(Convert(static_cast<redisReply*>(raw)));
      freeReplyObject(raw);
    }
  }
  if (stop.stop_requested()) return Fail(kErrCanceled);
  redisSetTimeout(c, ToTimeval(settings_.command_timeout));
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
  VORN_TRY(FirstError(exec.elements));
  return std::move(exec.elements);
}

Result<Reply> Client::Eval(std::stop_token stop, std::string_view script, const Args& keys,
                           const Args& args) {
  auto build = [&](std::string cmd, std::string first) {
    Args a = {std::move(cmd), std::move(first), std::to_string(keys.size())};
    a.insert(a.end(), keys.begin(), keys.end());
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };
  auto r = Do(stop, build("EVALSHA", Sha1Hex(script)));
  if (r || r.error().Text().rfind("NOSCRIPT", 0) != 0) return r;
  return Do(stop, build("EVAL", std::string(script)));
}

}  // namespace vorn::redis::client
