// A connection to a Tarantool server over its binary protocol: greeting, chap-sha1
// authentication, ping, eval and call. Opening has a time limit of its own; every request has a
// response time limit, observes the caller's stop token and carries a fresh request id. Requests
// on one connection are answered one after the other; a request that fails on the wire (time
// limit, stop, a packet that cannot be read) closes the connection, so no late answer is taken
// for another request's. No reconnection: a closed connection stays closed.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/tarantool/client/value.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::tarantool {

struct ConnectOptions {
  // "host:port", "[v6-address]:port".
  std::string address;
  std::string user;  // no authentication when empty (the server's guest)
  std::string password;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds request_timeout{60000};
};

class Connection {
 public:
  // Connects, reads the greeting and authenticates, within connect_timeout and until `stop`.
  static Result<std::shared_ptr<Connection>> Open(const ConnectOptions& options,
                                                  std::stop_token stop);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return !closed_.load(); }
  const std::string& Greeting() const { return greeting_; }

  Status Ping(std::stop_token stop);
  // The values the Lua text returned; a Lua error comes back as an error carrying its message.
  Result<std::vector<Value>> Eval(std::string_view expr, const std::vector<Value>& args,
                                  std::stop_token stop);
  Result<std::vector<Value>> Call(std::string_view function, const std::vector<Value>& args,
                                  std::stop_token stop);
  // Safe to call while another thread waits for an answer on the connection: that request ends
  // with "tarantool: connection closed".
  void Close();

 private:
  Connection(int fd, std::chrono::milliseconds request_timeout);
  Result<std::vector<Value>> Request(uint32_t type, const std::string& body, std::stop_token stop,
                                     std::chrono::steady_clock::time_point deadline);
  Status WriteAll(std::string_view data, std::stop_token stop,
                  std::chrono::steady_clock::time_point deadline);
  Status ReadExact(char* out, size_t n, std::stop_token stop,
                   std::chrono::steady_clock::time_point deadline);
  Status WaitFor(short events, std::stop_token stop,
                 std::chrono::steady_clock::time_point deadline);
  Error Broken(Error e);

  const int fd_;
  const std::chrono::milliseconds request_timeout_;
  std::atomic<bool> closed_{false};
  std::mutex io_mu_;  // one request on the wire at a time
  uint64_t next_sync_ = 1;
  std::string greeting_;
};

// The host and port of an address written "host:port" or "[v6]:port".
Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view address);

}  // namespace vorn::tarantool
