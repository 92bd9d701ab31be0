/*
 * Talks to a ksqlDB server over HTTP: it builds requests, sends them and hands back body and
 * status. New makes a client from the settings, Request puts together each call, and the Post and
 * Get methods send it. An HTTP error status comes back as an ordinary answer, so callers must
 * check it; Verify does so for a connection test.
 */
#include "internal/core/brokers/kafka/ksql/client.hpp"

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::kafka::ksql {

constexpr std::string_view kMediaType = "application/vnd.ksql.v1+json";

Error KsqlHTTPError(int status, std::string_view body) {
  return ecosystem::StatusError("ksqldb", status, body);
}

Result<std::shared_ptr<Client>> Client::New(const std::optional<KsqlDbProperties>& props) {
  if (!props || text::TrimSpace(props->url).empty()) return Fail("ksqldb url is not configured");
  VORN_ASSIGN_OR_RETURN(
      auto http, ecosystem::HttpClient::New(props->url, props->security, ecosystem::kKsqlTimeout));
  // Created only after the fallible HTTP client setup, so a half-filled client is never returned.
  auto c = std::make_shared<Client>();
  c->http_ = std::move(http);
  c->props_ = *props;
  c->base_url_ = ecosystem::BaseURL(props->url);
  return c;
}

ecosystem::HttpRequest Client::Request(std::string_view method, std::string_view path,
                                       std::optional<std::string_view> ksql) const {
  ecosystem::HttpRequest req;
  req.method = std::string(method);
  req.url = base_url_ + std::string(path);
  // The statement is quoted as a JSON string: SHOW STREAMS; becomes {"ksql":"SHOW STREAMS;"}.
  // Without a value, as for /info, no body is set.
  if (ksql) req.body = "{\"ksql\":" + json::Quoted(*ksql) + "}";
  // The media types, then the credentials, then the custom headers (which win).
  req.headers.Set("Content-Type", kMediaType);
  req.headers.Set("Accept", kMediaType);
  if (props_.security) {
    ecosystem::ApplyTrimmedCredentials(req.headers, props_.security);
    ecosystem::ApplyCustomHeaders(req.headers, props_.headers);
  }
  return req;
}

Result<Answer> Client::PostKsql(const CallContext& ctx, std::string_view statement) const {
  VORN_ASSIGN_OR_RETURN(auto r, http_->Do(ctx, Request("POST", "/ksql", statement)));
  return Answer{std::move(r.body), r.status};
}

Result<Answer> Client::PostQuery(const CallContext& ctx, std::string_view query,
                                 StreamLimits limits) const {
  auto req = Request("POST", "/query", query);
  // A query can stream rows without end, so size, lines and reading time are bounded. The answer
  // carries the two cut flags, which tell a partial result from a complete one.
  req.max_body = kMaxQueryBody;
  req.cut_at_limit = true;
  req.max_lines = limits.max_lines;
  req.read_for = limits.read_for;
  VORN_ASSIGN_OR_RETURN(auto r, http_->Do(ctx, req));
  return Answer{std::move(r.body), r.status, r.truncated, r.cut_short};
}

Result<Answer> Client::GetInfo(const CallContext& ctx) const {
  VORN_ASSIGN_OR_RETURN(auto r, http_->Do(ctx, Request("GET", "/info", std::nullopt)));
  return Answer{std::move(r.body), r.status};
}

Status Verify(const CallContext& ctx, const std::optional<KsqlDbProperties>& props) {
  // No settings or an empty URL means there is nothing to verify, which counts as success, whereas
  // New fails for the same input.
  if (!props || props->url.empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto c, Client::New(props));
  auto r = c->GetInfo(ctx);
  if (!r) return FailWrap("ksqldb verification", r.error());
  // Statuses below 400 pass, so 399 is accepted and 400 is not.
  if (r->status >= 400) return Failf("ksqldb verification: unexpected status {}", r->status);
  return {};
}

}  // namespace vorn::kafka::ksql
