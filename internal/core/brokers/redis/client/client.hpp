// A Redis client over hiredis: a small pool of connections to one server, each command bounded by
// a time limit (connecting 5 s, a command 3 s unless the call gives its own) that holds for the
// whole exchange, however slowly the server writes, and by the caller's stop token, which cuts a
// connection that is waiting for a reply. Replies are read within the answer bounds (see
// ReplyReader). Safe for concurrent use; a closed client fails every later command.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/redis/client/reply_reader.hpp"
#include "internal/platform/base/error.hpp"

struct redisContext;

namespace vorn::redis::client {

using Args = std::vector<std::string>;

struct Settings {
  // "host:port", empty for 127.0.0.1:6379, or a Unix socket path beginning with "/".
  std::string address;
  std::string username;
  std::string password;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds command_timeout{3000};
  // Idle connections kept for reuse.
  size_t pool_size = 4;
};

// The error of a command on a closed client.
inline constexpr std::string_view kClientClosed = "redis: client is closed";

class Client {
 public:
  explicit Client(Settings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One command. A server's error reply is the error (its text as the server wrote it); so are a
  // connection failure, the time limit and the stop token. `limit` replaces the command limit.
  Result<Reply> Do(std::stop_token stop, const Args& args,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Commands sent together: one reply each, error replies among them as replies; a connection
  // failure fails the whole pipeline.
  Result<std::vector<Reply>> Pipeline(std::stop_token stop, const std::vector<Args>& commands);
  // MULTI, the commands, EXEC: the replies of the commands, or the first failure among them.
  Result<std::vector<Reply>> Transaction(std::stop_token stop, const std::vector<Args>& commands);
  // EVALSHA of the script's digest, and EVAL of its text when the server does not hold it.
  Result<Reply> Eval(std::stop_token stop, std::string_view script, const Args& keys,
                     const Args& args);

  // Closes the idle connections; commands after it fail with kClientClosed.
  void Close();
  const Settings& settings() const { return settings_; }

 private:
  struct Conn;
  Result<std::unique_ptr<Conn>> Take(std::stop_token stop);
  void Give(std::unique_ptr<Conn> c);
  Result<std::vector<Reply>> Exchange(std::stop_token stop, const std::vector<Args>& commands,
                                      std::chrono::milliseconds limit);
  static Result<std::vector<Reply>> Roundtrip(std::stop_token stop, Conn& conn,
                                              const std::vector<Args>& commands,
                                              std::chrono::milliseconds limit);

  Settings settings_;
  std::mutex mu_;
  bool closed_ = false;
  std::vector<std::unique_ptr<Conn>> idle_;
};

// The first error among replies (a pipeline's or a transaction's), or success.
Status FirstError(const std::vector<Reply>& replies);

// The name of a reply's type as errors show it ("integer", "array").
std::string_view TypeName(Reply::Type type);
// A text reply (a string or a status) of the command `step`; another type is the error
// "redis: INFO: the reply is an integer, not a text".
Result<std::string> TextOf(Reply reply, std::string_view step);

// The bounds of a scan over the whole key space: the passes (one SCAN each) and the time all of
// them may take, and the names gathered.
struct ScanBounds {
  size_t max_passes = 100000;
  std::chrono::milliseconds max_time{120000};
  size_t max_names = limits::kMaxAnswerElements;
};
// Every key name matching `pattern` (all for an empty one), in the server's order, duplicates
// included: SCAN with COUNT 100 from cursor 0 until the cursor returns to 0. A reply of another
// shape than [cursor, [names]] or passing a bound ends the scan with the error.
Result<std::vector<std::string>> ScanNames(std::stop_token stop, Client& c,
                                           std::string_view pattern, const ScanBounds& bounds = {});

}  // namespace vorn::redis::client
