#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"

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
    h.Set("Authorization", BasicAuth(s.username, s.password));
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

std::string BasicAuth(std::string_view user, std::string_view password) {
  std::string pair = std::string(user) + ":" + std::string(password);
  return "Basic " + json::EncodeBase64(pair);
}

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address without a login ("scheme://user:pass@host" loses "user:pass@"), for error texts.
std::string Redacted(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

struct Transfer {
  const CallContext* ctx;
  HttpResponse* resp;
  size_t max_body;
  size_t max_lines = 0;
  std::chrono::milliseconds read_for{0};
  std::chrono::steady_clock::time_point started{};
  size_t lines = 0;
  bool over_limit = false;
  bool stopped = false;
  bool enough = false;  // the line or reading-time cap was reached
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->max_body > 0) {
    size_t room = t->max_body - t->resp->body.size();
    if (len > room) {
      limits::AppendWithin(t->resp->body, std::string_view(data, room), t->max_body);
      t->resp->truncated = true;
      t->over_limit = true;
      return 0;  // stop reading
    }
    limits::AppendWithin(t->resp->body, std::string_view(data, len), t->max_body);
  } else {
    t->resp->body.append(data, len);
  }
  if (t->max_lines > 0) {
    t->lines += static_cast<size_t>(std::count(data, data + len, '\n'));
    if (t->lines >= t->max_lines) {
      t->enough = true;
      return 0;
    }
  }
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // "HTTP/1.1 404 Not Found": a new answer head (after a 100 Continue, or a redirect) starts.
    size_t sp = line.find(' ');
    std::string_view rest = sp == line.npos ? std::string_view() : line.substr(sp + 1);
    t->resp->status_line = std::string(text::TrimSpace(rest));
  }
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->Stopped()) {
    t->stopped = true;
    return 1;
  }
  if (t->read_for.count() > 0 && std::chrono::steady_clock::now() - t->started >= t->read_for) {
    t->enough = true;
    return 1;
  }
  return 0;
}

}  // namespace

struct HttpClient::State {
  std::string url;
  std::optional<tlsconfig::ClientTLSConfig> tls;
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  ~State() {
    if (share != nullptr) curl_share_cleanup(share);
  }
};

namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::State*>(user)->locks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::State*>(user)->locks[data].unlock();
}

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

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::New(
    std::string_view url, const std::optional<KafkaComponentSecurityConfig>& security,
    std::chrono::milliseconds timeout) {
  GlobalInit();
  auto st = std::make_unique<State>();
  st->url = std::string(url);
  if ((security && security->type == "SSL") || text::HasPrefixFold(url, "https")) {
    VORN_ASSIGN_OR_RETURN(auto tls, BuildTLS(security));
    st->tls = std::move(tls);
  }
  st->share = curl_share_init();
  if (st->share != nullptr) {
    curl_share_setopt(st->share, CURLSHOPT_LOCKFUNC, &LockShare);
    curl_share_setopt(st->share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
    curl_share_setopt(st->share, CURLSHOPT_USERDATA, st.get());
    curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  std::shared_ptr<HttpClient> c(new HttpClient());
  c->state_ = std::move(st);
  c->timeout_ = timeout;
  return c;
}

HttpClient::~HttpClient() = default;

bool HttpClient::HasTLSSettings() const { return state_->tls.has_value(); }

// One exchange being set up or in flight: the easy handle and everything it points at.
struct HttpClient::Exchange {
  const HttpRequest* req = nullptr;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
  struct curl_slist* headers = nullptr;
  HttpResponse resp;
  Transfer t{};
  char errbuf[CURL_ERROR_SIZE] = {0};

  ~Exchange() {
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

Status HttpClient::Prepare(const CallContext& ctx, const HttpRequest& req, Exchange& x) const {
  x.req = &req;
  x.curl.reset(curl_easy_init());
  if (!x.curl) return Fail("http client: cannot create a request");
  CURL* h = x.curl.get();
  x.t = Transfer{&ctx, &x.resp, req.max_body};
  x.t.max_lines = req.max_lines;
  x.t.read_for = req.read_for;
  x.t.started = std::chrono::steady_clock::now();

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // ".." stays a segment of its own
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // straight to the service, no proxy from the environment
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (state_->share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, state_->share);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x.t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x.t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x.t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (state_->tls) {
    VORN_TRY(tlsconfig::ApplyToCurl(h, *state_->tls));
  }

  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST" && !req.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (!req.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  for (const auto& [name, value] : req.headers.All()) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    x.headers = curl_slist_append(x.headers, line.c_str());
  }
  // Only the headers asked for: libcurl's own Accept and form content type are left out.
  if (req.headers.Get("Accept") == std::nullopt)
    x.headers = curl_slist_append(x.headers, "Accept:");
  if (req.body.empty() || req.headers.Get("Content-Type") == std::nullopt) {
    x.headers = curl_slist_append(x.headers, "Content-Type:");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, x.headers);
  return {};
}

Result<HttpResponse> HttpClient::Finish(Exchange& x, int rc_value) const {
  auto rc = static_cast<CURLcode>(rc_value);
  long status = 0;
  curl_easy_getinfo(x.curl.get(), CURLINFO_RESPONSE_CODE, &status);
  x.resp.status = static_cast<int>(status);
  if (rc == CURLE_WRITE_ERROR && x.t.over_limit) {
    if (x.req->cut_at_limit) return std::move(x.resp);
    return Failf("{} {}: answer larger than {} bytes", x.req->method, Redacted(x.req->url),
                 x.req->max_body);
  }
  if (x.t.enough && !x.t.stopped) {
    x.resp.cut_short = true;
    return std::move(x.resp);
  }
  if (rc != CURLE_OK) {
    std::string where = x.req->method + " " + Redacted(x.req->url);
    if (x.t.stopped || rc == CURLE_ABORTED_BY_CALLBACK) return Failf("{}: context canceled", where);
    std::string msg = x.errbuf[0] != '\0' ? x.errbuf : curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return Failf("{}: context deadline exceeded ({})", where, msg);
    }
    return Failf("{}: {}", where, msg);
  }
  return std::move(x.resp);
}

Result<HttpResponse> HttpClient::Do(const CallContext& ctx, const HttpRequest& req) const {
  if (ctx.Stopped()) return Fail("context canceled");
  Exchange x;
  VORN_TRY(Prepare(ctx, req, x));
  CURLcode rc = curl_easy_perform(x.curl.get());
  return Finish(x, rc);
}

std::vector<Result<HttpResponse>> HttpClient::DoAll(const CallContext& ctx,
                                                    const std::vector<HttpRequest>& reqs,
                                                    size_t max_in_flight) const {
  std::vector<Result<HttpResponse>> out(reqs.size(), Fail("context canceled"));
  if (reqs.empty() || ctx.Stopped()) return out;
  if (max_in_flight == 0) max_in_flight = 1;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                              &curl_multi_cleanup);
  if (!multi) {
    for (size_t i = 0; i < reqs.size(); ++i) out[i] = Do(ctx, reqs[i]);
    return out;
  }
  std::vector<std::unique_ptr<Exchange>> xs(reqs.size());
  size_t next = 0;
  size_t running = 0;
  auto start_more = [&] {
    while (running < max_in_flight && next < reqs.size()) {
      size_t i = next++;
      xs[i] = std::make_unique<Exchange>();
      if (auto st = Prepare(ctx, reqs[i], *xs[i]); !st) {
        out[i] = Fail(st.error());
        xs[i].reset();
        continue;
      }
      curl_easy_setopt(xs[i]->curl.get(), CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
      curl_multi_add_handle(multi.get(), xs[i]->curl.get());
      ++running;
    }
  };
  start_more();
  while (running > 0) {
    int still = 0;
    curl_multi_perform(multi.get(), &still);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi.get(), &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      void* priv = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
      auto i = reinterpret_cast<size_t>(priv);
      CURLcode rc = m->data.result;
      curl_multi_remove_handle(multi.get(), m->easy_handle);
      out[i] = Finish(*xs[i], rc);
      xs[i].reset();
      --running;
    }
    start_more();
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  return out;
}

}  // namespace vorn::kafka::ecosystem
