// A client of one etcd v3 cluster endpoint over its JSON gateway ("/v3/..."): keys, leases,
// authentication users and roles, and the status request. Keys and values travel as Base64 and
// 64-bit numbers as texts, as the gateway writes them; with a user name the client authenticates
// once and sends the token with every request (renewed once when the cluster no longer knows it).
//
// Every request is bounded: the connection by the dial timeout, the whole request by the request
// limit, and it ends early when the client is closed or the caller's stop token fires. Requests run
// in the caller's task; the client keeps a small bounded pool of connections.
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

#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::etcd::client {

// The gRPC status the cluster answers for a user or role that does not exist (or no longer).
inline constexpr int kFailedPrecondition = 9;
// The gRPC status the cluster answers for a request the account's roles do not allow.
inline constexpr int kPermissionDenied = 7;

inline constexpr std::chrono::seconds kRequestLimit{30};

struct Config {
  std::string endpoint;  // "host:port" or a URL; without a scheme "http://" ("https://" with TLS)
  std::string username;  // empty: no authentication
  std::string password;
  std::optional<core::tlsconfig::ClientTLSConfig> tls;
  std::chrono::milliseconds dial_timeout{5000};
};

struct KeyValue {
  std::string key;
  std::string value;
  int64_t create_revision = 0;
  int64_t mod_revision = 0;
  int64_t version = 0;
  int64_t lease = 0;
};

struct RangeReply {
  std::vector<KeyValue> kvs;
  int64_t count = 0;
};

struct LeaseInfo {
  int64_t id = 0;
  int64_t ttl = 0;
  int64_t granted_ttl = 0;
  std::vector<std::string> keys;
};

// Permission types as the cluster numbers them.
enum PermissionType : int { kRead = 0, kWrite = 1, kReadWrite = 2 };

struct Permission {
  int type = kRead;
  std::string key;
  std::string range_end;  // empty: the key alone
};

// The range end that covers every key beginning with `prefix` (non-empty): the prefix with its last
// byte raised by one, or followed by one more 0xFF byte when that byte is 0xFF.
std::string PrefixRangeEnd(std::string_view prefix);

class Client : public std::enable_shared_from_this<Client> {
 public:
  // A client that has not contacted the cluster yet; Authenticate before use when a user is set.
  static std::shared_ptr<Client> New(Config config);
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Config& config() const { return config_; }
  // The endpoint's base URL, such as "http://127.0.0.1:2379".
  const std::string& base_url() const { return base_url_; }

  // Takes a token for the configured user (nothing to do without one).
  Status Authenticate(std::stop_token stop = {});
  // The maintenance status of the endpoint, within `limit`.
  Status CheckStatus(std::chrono::milliseconds limit, std::stop_token stop = {});

  // One gateway call: `path` such as "/v3/kv/range", `body` a JSON object. The reply's JSON, or the
  // cluster's error (its gRPC code kept as the error's code) or the transport's.
  Result<json::Value> Call(std::string_view path, const json::Value& body,
                           std::stop_token stop = {},
                           std::chrono::milliseconds limit = kRequestLimit);

  // Keys. An empty range end reads the key alone.
  Result<RangeReply> Range(std::string_view key, std::string_view range_end = {},
                           std::stop_token stop = {});
  Status Put(std::string_view key, std::string_view value, int64_t lease = 0,
             bool ignore_value = false, std::stop_token stop = {});
  Status DeleteRange(std::string_view key, std::string_view range_end = {},
                     std::stop_token stop = {});
  // Attaches `lease` to every key of `keys`, keeping their values, in one transaction that does
  // nothing unless every key exists; whether it did.
  Result<bool> AttachLease(const std::vector<std::string>& keys, int64_t lease,
                           std::stop_token stop = {});

  // Leases.
  Result<int64_t> LeaseGrant(int64_t ttl, std::stop_token stop = {});
  Status LeaseRevoke(int64_t id, std::stop_token stop = {});
  Result<LeaseInfo> LeaseTimeToLive(int64_t id, bool keys, std::stop_token stop = {});
  Result<std::vector<int64_t>> LeaseLeases(std::stop_token stop = {});
  // One renewal; the lease's new remaining seconds (0 or less: the lease is gone).
  Result<int64_t> LeaseKeepAliveOnce(int64_t id, std::stop_token stop = {});

  // Authentication users and roles.
  Status UserAdd(std::string_view name, std::string_view password, bool no_password,
                 std::stop_token stop = {});
  Result<std::vector<std::string>> UserGet(std::string_view name, std::stop_token stop = {});
  Result<std::vector<std::string>> UserList(std::stop_token stop = {});
  Status UserDelete(std::string_view name, std::stop_token stop = {});
  Status UserChangePassword(std::string_view name, std::string_view password,
                            std::stop_token stop = {});
  Status UserGrantRole(std::string_view user, std::string_view role, std::stop_token stop = {});
  Status UserRevokeRole(std::string_view user, std::string_view role, std::stop_token stop = {});
  Status RoleAdd(std::string_view name, std::stop_token stop = {});
  Result<std::vector<Permission>> RoleGet(std::string_view name, std::stop_token stop = {});
  Result<std::vector<std::string>> RoleList(std::stop_token stop = {});
  Status RoleDelete(std::string_view name, std::stop_token stop = {});
  Status RoleGrantPermission(std::string_view role, const Permission& perm,
                             std::stop_token stop = {});
  Status RoleRevokePermission(std::string_view role, std::string_view key,
                              std::string_view range_end, std::stop_token stop = {});

  // Ends every request in flight and refuses new ones ("etcd client is closed").
  void Close();
  bool Closed() const { return lifetime_.stop_requested(); }
  // Stops when the client is closed.
  std::stop_token Lifetime() const { return lifetime_.get_token(); }

  // The current token (empty without authentication), and a new one after the cluster refused it.
  std::string Token() const;
  Status RenewToken(std::stop_token stop = {});

  // A request to `path` with `body`: the address, the dial timeout and the headers (the current
  // token's among them). The caller adds its time limit and stop tokens.
  httpclient::Request NewRequest(std::string_view path, std::string body) const;
  // The HTTP client of the endpoint (its TLS settings, its pooled connections).
  const httpclient::Client& Http() const { return *http_; }

 private:
  explicit Client(Config config);
  Result<json::Value> CallOnce(std::string_view path, const std::string& body, std::stop_token stop,
                               std::chrono::milliseconds limit);

  Config config_;
  std::string base_url_;
  std::stop_source lifetime_;
  mutable std::mutex mu_;
  std::string token_;
  std::shared_ptr<httpclient::Client> http_;
};

// Helpers of the gateway's JSON: Base64 texts and int64 texts.
std::string B64(std::string_view bytes);
int64_t Int64Of(const json::Value* v);
// The error a gateway reply carries ({"error": ..., "code": ..., "message": ...}), if any.
std::optional<Error> ReplyError(const json::Value& reply);
KeyValue KeyValueOf(const json::Value& kv);

}  // namespace vorn::etcd::client
