// The backend's one HTTP client (over libcurl) for every area that talks to an HTTP peer: the REST
// client, the Kafka companion services, Artemis' Jolokia, etcd's gateway, RabbitMQ's management
// API and the chat bot. A client holds what its exchanges share (a pool of connections, DNS
// answers and TLS sessions, the TLS settings, how proxies are found); a request says what differs
// per exchange (time limits, the answer bound, headers, a body or a form). Nothing here blocks
// without limit when the request sets one, and every exchange ends once one of its stop tokens
// fires. How an exchange ended comes back as a value; each area words its own errors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::httpclient {

// Header names and values in sending (or arrival) order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart form body.
struct FormPart {
  std::string name;
  std::string value;      // the part's bytes, unless `file_path` is set
  std::string file_path;  // read while it is sent, never held in memory whole
  std::string file_name;  // when set, sent as the part's file name, typed application/octet-stream
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in order; an empty value is sent as an empty header.
  Headers headers;
  // Headers libcurl would add of its own ("Accept", "Content-Type", "Expect") that are not sent.
  std::vector<std::string> omit;
  std::optional<std::string> body;
  std::vector<FormPart> form;  // a multipart body when not empty (and `body` is unset)
  std::string user_agent;      // sent unless empty
  // Asked for ("gzip") and decoded when set.
  std::string accept_encoding;
  bool keep_encoded = false;  // an encoded answer's body is kept as sent
  // The whole exchange (0: no limit) and the connection (0: libcurl's own limit).
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  // An https exchange whose TLS handshake has not ended this long after its TCP connection fails
  // as timed out ("TLS handshake timed out after N ms"); 0: the limits above only.
  std::chrono::milliseconds tls_handshake_timeout{10000};
  // At most this many bytes of the answer body are kept; at the bound the transfer stops there.
  size_t max_body = limits::kMaxAnswerBytes;
  // For answers that stream without end: reading stops after this many line feeds of the body
  // (0: no limit) or once the body has been read for this long (0: until the time limit).
  size_t max_lines = 0;
  std::chrono::milliseconds read_for{0};
  // When set, the body is handed on as it arrives and not kept; returning false ends the transfer.
  std::function<bool(std::string_view)> on_body;
  // A silent peer is probed (after 30 s, every 10 s): for streams that may stay silent long.
  bool tcp_keepalive = false;
  // The exchange is abandoned once any of these fires.
  std::vector<std::stop_token> stops;
  // Certificates of these authorities are trusted in place of the system's store (tests only).
  std::string ca_file;
};

// How an exchange ended.
enum class End {
  kDone,      // the answer was read whole
  kStopped,   // a stop token fired
  kTimedOut,  // a time limit passed
  kTooLarge,  // the body reached `max_body`: kept up to there, the rest not read
  kEnough,    // reading stopped at `max_lines`, after `read_for`, or as `on_body` asked
  kFailed,    // the transport failed: `error` says how
};

struct Response {
  End end = End::kDone;
  std::string error;  // the transport's message, when the transfer did not end well
  int status = 0;
  std::string status_line;  // "404 Not Found"
  Headers headers;          // the last answer head's, values trimmed
  bool head_read = false;   // the last answer head arrived whole
  std::string body;
  std::string redirect_url;  // the Location of a redirect (redirects are never followed)
};

struct Options {
  // Connections, DNS answers and TLS sessions are shared by the client's exchanges.
  bool pool = true;
  // Proxies from the standard environment variables; otherwise straight to the peer.
  bool proxy_from_environment = false;
  bool http2 = false;                            // HTTP/2 over TLS where the peer offers it
  bool path_as_is = false;                       // ".." and "." stay segments of their own
  std::chrono::milliseconds expect_continue{0};  // the wait for "100 Continue" (0: libcurl's)
  std::chrono::seconds max_connection_age{0};    // pooled connections older are not reused
  // Applies the client's TLS settings to a libcurl handle (CURL*); none when unset.
  std::function<Status(void* curl)> tls{};
};

// The settings of a client of a management or companion service: straight to the service (no
// proxy from the environment), HTTP/2 where offered, paths sent as written, a second's wait for
// "100 Continue", pooled connections reused for 90 s.
Options ServiceOptions();

class Client {
 public:
  static std::shared_ptr<Client> New(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One exchange on this thread. Fails only when it cannot be set up (the TLS settings, a file of
  // the form); a status of 400 and more is an answer like any other.
  Result<Response> Do(const Request& req) const;

  // The exchanges of `reqs` at once on this thread, at most `max_in_flight` at a time; one result
  // per request, in order.
  std::vector<Result<Response>> DoAll(const std::vector<Request>& reqs, size_t max_in_flight) const;

  bool HasTLSSettings() const { return static_cast<bool>(options_.tls); }

  struct Pool;

 private:
  friend class Streams;
  explicit Client(Options options);
  Options options_;
  std::unique_ptr<Pool> pool_;
};

// Exchanges that run side by side on one thread (the one calling Perform and Poll): typically
// streams whose bodies `on_body` reads as they come. Wake may be called from any thread.
class Streams {
 public:
  using Id = uint64_t;
  Streams();
  ~Streams();
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  // Starts `req` over `client` (which must outlive the exchange).
  Result<Id> Start(const Client& client, Request req);
  // Ends the exchange early; nothing more is heard of it.
  void Cancel(Id id);
  // Moves the running exchanges on; the ones that ended, with how.
  std::vector<std::pair<Id, Response>> Perform();
  // Waits until there is something to do, Wake is called, or `wait` passes.
  void Poll(std::chrono::milliseconds wait);
  void Wake();
  size_t Running() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct URLParts {
  std::string scheme;
  std::string host;
  std::string port;  // empty when the address names none
  std::string path;
};

// The parts of an absolute address; fails with the parser's reason.
Result<URLParts> SplitURL(std::string_view url);

// The address without a login ("scheme://user:pass@host" loses "user:pass@"), for error texts.
std::string Redacted(std::string_view url);

// Basic authorisation: "Basic " and the base64 of user:password.
std::string BasicAuth(std::string_view user, std::string_view password);

// The answer of an exchange that ended well (read whole, or stopped at its line or reading-time
// cap), else its error: "<method> <address without login>: " and "context canceled", "context
// deadline exceeded (<the transport's message>)", "answer larger than <max_body> bytes", or the
// transport's message.
Result<Response> Answered(const Request& req, Result<Response> exchanged);

}  // namespace vorn::httpclient
