// The HTTP transport shared by the clients of a Kafka cluster's companion services (Schema
// Registry, Kafka Connect, ksqlDB): one libcurl connection cache per client, a request time limit
// that covers connecting, sending and reading, the client TLS settings of the service's security
// block, and the request's stop token. Nothing here blocks without limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::httpclient {
class Client;
struct Request;
}  // namespace vorn::httpclient

namespace vorn::kafka::ecosystem {

// Request headers in the order they were set; setting a name again (letter case aside) replaces
// the earlier value.
class HeaderList {
 public:
  void Set(std::string_view name, std::string_view value);
  std::optional<std::string> Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& All() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The largest answer body read by default: the bound of every client's answer.
inline constexpr size_t kMaxAnswerBody = limits::kMaxAnswerBytes;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;  // sent only when not empty
  // At most this many bytes of the answer body are read: a longer answer fails with "answer
  // larger than %d bytes", or, with `cut_at_limit`, is cut there (the rest is not read).
  size_t max_body = kMaxAnswerBody;
  bool cut_at_limit = false;
  // For answers that stream without end: reading stops, and the answer so far counts, after this
  // many line feeds of the body (0: no limit) or once the body has been read for this long
  // (0: until the time limit).
  size_t max_lines = 0;
  std::chrono::milliseconds read_for{0};
};

struct HttpResponse {
  int status = 0;
  std::string status_line;  // "404 Not Found"
  std::string body;
  bool truncated = false;  // the body reached `max_body` and was cut there (`cut_at_limit`)
  bool cut_short = false;  // reading stopped at `max_lines` or after `read_for`
};

// The address as entered, trimmed of surrounding white space, every trailing "/" removed.
std::string BaseURL(std::string_view url);

// A name percent-encoded as exactly one path segment: letters, digits and - _ . ~ : @ & = + $
// stay; every other byte (the "/" included) becomes %XX. "..", and the empty name, stay segments.
std::string EscapeSegment(std::string_view name);

// The time limit of one exchange for each service.
inline constexpr std::chrono::milliseconds kSchemaRegistryTimeout{30000};
inline constexpr std::chrono::milliseconds kConnectTimeout{60000};
inline constexpr std::chrono::milliseconds kKsqlTimeout{60000};

class HttpClient {
 public:
  // A client for a service at `url` with the security block `security` (may be absent). TLS
  // settings are built when the block's type is exactly "SSL", or when the address begins with
  // "https" (letter case aside, untrimmed); their errors fail the client.
  static Result<std::shared_ptr<HttpClient>> New(
      std::string_view url, const std::optional<KafkaComponentSecurityConfig>& security,
      std::chrono::milliseconds timeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange under `ctx`: a stopped context abandons it with "context canceled"; the time
  // limit ends it with "context deadline exceeded" and the transport's message. A status of 400
  // and more is an answer, not an error.
  Result<HttpResponse> Do(const CallContext& ctx, const HttpRequest& req) const;

  // The exchanges of `reqs` at once on this thread, at most `max_in_flight` at a time; one result
  // per request, in order.
  std::vector<Result<HttpResponse>> DoAll(const CallContext& ctx,
                                          const std::vector<HttpRequest>& reqs,
                                          size_t max_in_flight) const;

  bool HasTLSSettings() const;
  std::chrono::milliseconds Timeout() const { return timeout_; }
  // For tests: a shorter time limit.
  void SetTimeout(std::chrono::milliseconds t) { timeout_ = t; }

 private:
  HttpClient() = default;
  httpclient::Request Prepared(const CallContext& ctx, const HttpRequest& req) const;
  std::shared_ptr<httpclient::Client> http_;
  std::chrono::milliseconds timeout_{0};
};

// The custom headers of a service block: each entry in order, an empty key skipped.
void ApplyCustomHeaders(HeaderList& h, const std::vector<KafkaHeaderProperty>& headers);

// The credentials of the Kafka Connect and ksqlDB clients: "BASIC" when the user name or the
// password is set, "BEARER" with the token trimmed (nothing for a blank token).
void ApplyTrimmedCredentials(HeaderList& h,
                             const std::optional<KafkaComponentSecurityConfig>& security);

// The error of an error status of the Kafka Connect and ksqlDB clients: "<prefix>: status %d"
// for an empty body, else "<prefix>: %s" with the body's "message", else with the trimmed body.
Error StatusError(std::string_view prefix, int status, std::string_view body);

}  // namespace vorn::kafka::ecosystem
