#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::kafka::ecosystem {

namespace tlsconfig = core::tlsconfig;

void HeaderList::Set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : items_) {
    if (text::EqualFold(n, name)) {
      v = std::string(value);
      return;
    }
  }
  items_.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> HeaderList::Get(std::string_view name) const {
  for (const auto& [n, v] : items_) {
    if (text::EqualFold(n, name)) return v;
  }
  return std::nullopt;
}

void ApplyCustomHeaders(HeaderList& h, const std::vector<KafkaHeaderProperty>& headers) {
  for (const auto& e : headers) {
    if (!e.key.empty()) h.Set(e.key, e.value);
  }
}

void ApplyTrimmedCredentials(HeaderList& h,
                             const std::optional<KafkaComponentSecurityConfig>& security) {
  if (!security) return;
  const auto& s = *security;
  if (s.type == "BASIC" && (!s.username.empty() || !s.password.empty())) {
    h.Set("Authorization", httpclient::BasicAuth(s.username, s.password));
  } else if (s.type == "BEARER") {
    std::string_view token = text::TrimSpace(s.token);
    if (!token.empty()) h.Set("Authorization", "Bearer " + std::string(token));
  }
}

Error StatusError(std::string_view prefix, int status, std::string_view body) {
  if (body.empty()) return Error(fmt::format("{}: status {}", prefix, status));
  if (auto v = json::ParseAnswer(body); v && v->is_object()) {
    if (const json::Value* m = v->Find("message");
        m != nullptr && m->is_string() && !m->text().empty()) {
      return Error(fmt::format("{}: {}", prefix, m->text()));
    }
  }
  return Error(fmt::format("{}: {}", prefix, text::TrimSpace(body)));
}

std::string BaseURL(std::string_view url) {
  std::string out(text::TrimSpace(url));
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string EscapeSegment(std::string_view name) { return text::PathEscape(name); }

namespace {

Result<tlsconfig::ClientTLSConfig> BuildTLS(const std::optional<KafkaComponentSecurityConfig>& s) {
  tlsconfig::Options o;
  if (s) {
    o.truststore_location = s->truststore_location;
    o.truststore_password = s->truststore_password;
    o.keystore_location = s->keystore_location;
    o.keystore_password = s->keystore_password;
    o.key_password = s->key_password;
    o.mtls = s->mtls;
    o.endpoint_identification_algorithm = s->endpoint_identification_algorithm;
  }
  return tlsconfig::BuildClientTLSConfig(o);
}

Result<HttpResponse> Finished(const HttpRequest& req, const httpclient::Request& sent,
                              Result<httpclient::Response> got) {
  // A body cut at its bound is an answer when the request asked for that.
  const bool truncated = got && got->end == httpclient::End::kTooLarge && req.cut_at_limit;
  if (truncated) got->end = httpclient::End::kDone;
  VORN_ASSIGN_OR_RETURN(auto r, httpclient::Answered(sent, std::move(got)));
  HttpResponse out;
  out.status = r.status;
  out.status_line = std::move(r.status_line);
  out.body = std::move(r.body);
  out.truncated = truncated;
  out.cut_short = r.end == httpclient::End::kEnough;
  return out;
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::New(
    std::string_view url, const std::optional<KafkaComponentSecurityConfig>& security,
    std::chrono::milliseconds timeout) {
  httpclient::Options o = httpclient::ServiceOptions();
  if ((security && security->type == "SSL") || text::HasPrefixFold(url, "https")) {
    VORN_ASSIGN_OR_RETURN(auto tls, BuildTLS(security));
    o.tls = tlsconfig::CurlApplier(std::move(tls));
  }
  std::shared_ptr<HttpClient> c(new HttpClient());
  c->http_ = httpclient::Client::New(std::move(o));
  c->timeout_ = timeout;
  return c;
}

HttpClient::~HttpClient() = default;

bool HttpClient::HasTLSSettings() const { return http_->HasTLSSettings(); }

httpclient::Request HttpClient::Prepared(const CallContext& ctx, const HttpRequest& req) const {
  httpclient::Request out;
  out.method = req.method;
  out.url = req.url;
  out.headers = req.headers.All();
  if (!req.body.empty()) out.body = req.body;
  out.omit = {"Accept", "Content-Type"};
  out.timeout = timeout_;
  out.max_body = req.max_body;
  out.max_lines = req.max_lines;
  out.read_for = req.read_for;
  out.stops = {ctx.StopToken()};
  return out;
}

Result<HttpResponse> HttpClient::Do(const CallContext& ctx, const HttpRequest& req) const {
  if (ctx.Stopped()) return Fail("context canceled");
  httpclient::Request sent = Prepared(ctx, req);
  return Finished(req, sent, http_->Do(sent));
}

std::vector<Result<HttpResponse>> HttpClient::DoAll(const CallContext& ctx,
                                                    const std::vector<HttpRequest>& reqs,
                                                    size_t max_in_flight) const {
  std::vector<Result<HttpResponse>> out(reqs.size(), Fail("context canceled"));
  if (reqs.empty() || ctx.Stopped()) return out;
  std::vector<httpclient::Request> sent;
  sent.reserve(reqs.size());
  for (const auto& r : reqs) sent.push_back(Prepared(ctx, r));
  auto got = http_->DoAll(sent, max_in_flight);
  for (size_t i = 0; i < reqs.size(); ++i) out[i] = Finished(reqs[i], sent[i], std::move(got[i]));
  return out;
}

}  // namespace vorn::kafka::ecosystem
