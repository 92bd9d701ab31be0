#include "internal/platform/httpclient/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/httpclient/curl_api.hpp"
#include "internal/platform/json/json_time.hpp"

namespace vorn::httpclient {
namespace {

// Deleters of the library's objects, which exist only once the library is loaded.
struct EasyCleanup {
  void operator()(CURL* h) const { Curl().easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { Curl().mime_free(m); }
};
struct UrlCleanup {
  void operator()(CURLU* u) const { Curl().url_cleanup(u); }
};

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Made with the client, set up by its first exchange: nothing of libcurl is touched before a
// request needs it.
struct Client::Pool {
  std::once_flag made;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  CURLSH* Share() {
    std::call_once(made, [this] { Make(); });
    return share;
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->locks[static_cast<size_t>(data)].unlock();
  }

  void Make() {
    if (!LoadCurl()) return;  // the exchange's own LoadCurl reports why
    share = Curl().share_init();
    if (share == nullptr) return;
    Curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    Curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    Curl().share_setopt(share, CURLSHOPT_USERDATA, this);
    Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    if (share != nullptr) Curl().share_cleanup(share);
  }
};

namespace {

// One exchange being set up or in flight: the handle and everything it points at.
struct Exchange {
  std::optional<Request> owned;  // the request, when the exchange keeps its own copy
  const Request* req = nullptr;
  std::unique_ptr<CURL, EasyCleanup> curl;
  std::unique_ptr<curl_slist, SlistFree> headers;
  std::unique_ptr<curl_mime, MimeFree> mime;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  Response resp;
  std::chrono::steady_clock::time_point started{};
  size_t lines = 0;
  bool over_limit = false;
  bool stopped = false;
  bool enough = false;  // the line or reading-time cap was reached, or `on_body` had enough
  // An https exchange's TLS handshake: done (or none is made), and since when its TCP connection
  // stands (OnOpenSocket's sockets).
  bool secured = false;
  std::vector<int> sockets;
  std::optional<std::chrono::steady_clock::time_point> tcp_connected;
  bool handshake_timed_out = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  const std::string_view piece(data, len);
  if (x->req->on_body) {
    if (!x->req->on_body(piece)) {
      x->enough = true;
      return 0;
    }
    return len;
  }
  std::string& body = x->resp.body;
  const size_t cap = x->req->max_body;
  if (!limits::AppendWithin(body, piece, cap)) {
    limits::AppendWithin(body, piece.substr(0, cap - std::min(cap, body.size())), cap);
    x->over_limit = true;
    return 0;  // the rest is not read
  }
  if (x->req->max_lines > 0) {
    x->lines += static_cast<size_t>(std::count(data, data + len, '\n'));
    if (x->lines >= x->req->max_lines) {
      x->enough = true;
      return 0;
    }
  }
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // "HTTP/1.1 404 Not Found": a new answer head (after a 100 Continue, or a redirect) starts.
    size_t sp = line.find(' ');
    x->resp.status_line = sp == line.npos ? std::string() : std::string(Trimmed(line.substr(sp)));
    x->resp.headers.clear();
    x->resp.head_read = false;
  } else if (line.empty()) {
    x->resp.head_read = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    x->resp.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(Trimmed(line.substr(colon + 1))));
  }
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  for (const auto& stop : x->req->stops) {
    if (stop.stop_requested()) {
      x->stopped = true;
      return 1;
    }
  }
  if (x->req->read_for.count() > 0 &&
      std::chrono::steady_clock::now() - x->started >= x->req->read_for) {
    x->enough = true;
    return 1;
  }
  if (!x->secured) {
    curl_off_t handshaken = 0;  // microseconds from the start, 0: not yet
    Curl().easy_getinfo(x->curl.get(), CURLINFO_APPCONNECT_TIME_T, &handshaken);
    const auto now = std::chrono::steady_clock::now();
    if (handshaken > 0) {
      x->secured = true;
    } else if (!x->tcp_connected) {
      // libcurl tells the TCP connection's time only once the handshake is over too: a socket
      // with a peer is connected.
      for (int fd : x->sockets) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
          x->tcp_connected = now;
          break;
        }
      }
      if (x->tcp_connected) x->sockets.clear();
    } else if (now - *x->tcp_connected >= x->req->tls_handshake_timeout) {
      x->handshake_timed_out = true;
      return 1;
    }
  }
  return 0;
}

// The sockets of an https exchange's connection attempts, kept to see when one is connected (only
// while it connects: a pooled connection outlives the exchange, so no close callback is set).
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* x = static_cast<Exchange*>(user);
  const int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  if (fd >= 0) x->sockets.push_back(fd);
  return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

bool Named(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return text::EqualFold(h.first, name); });
}

Status Prepare(const Options& o, CURLSH* share, Exchange& x) {
  VORN_TRY(LoadCurl());
  const Request& req = *x.req;
  x.curl.reset(Curl().easy_init());
  if (!x.curl) return Fail("cannot create a request");
  CURL* h = x.curl.get();
  x.started = std::chrono::steady_clock::now();
  // Only https makes a handshake.
  x.secured = req.tls_handshake_timeout.count() <= 0 ||
              !text::EqualFold(std::string_view(req.url).substr(0, 8), "https://");
  if (!x.secured) {
    Curl().easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    Curl().easy_setopt(h, CURLOPT_OPENSOCKETDATA, &x);
  }

  Curl().easy_setopt(h, CURLOPT_URL, req.url.c_str());
  Curl().easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf.data());
  Curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (share != nullptr) Curl().easy_setopt(h, CURLOPT_SHARE, share);
  if (!o.proxy_from_environment) Curl().easy_setopt(h, CURLOPT_PROXY, "");
  if (o.http2)
    Curl().easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (o.path_as_is) Curl().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  if (o.expect_continue.count() > 0) {
    Curl().easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS,
                       static_cast<long>(o.expect_continue.count()));
  }
  if (o.max_connection_age.count() > 0) {
    Curl().easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(o.max_connection_age.count()));
  }
  if (req.tcp_keepalive) {
    Curl().easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    Curl().easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    Curl().easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
  }
  if (req.timeout.count() > 0) {
    Curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  }
  if (req.connect_timeout.count() > 0) {
    Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(req.connect_timeout.count()));
  }
  Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  Curl().easy_setopt(h, CURLOPT_WRITEDATA, &x);
  Curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  Curl().easy_setopt(h, CURLOPT_HEADERDATA, &x);
  Curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Curl().easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  Curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (o.tls) VORN_TRY(o.tls(h));
  if (!req.ca_file.empty()) Curl().easy_setopt(h, CURLOPT_CAINFO, req.ca_file.c_str());

  if (req.method == "HEAD") {
    Curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET" && !req.body) {
    Curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST" && (req.body || !req.form.empty())) {
    Curl().easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    Curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    Curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    Curl().easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
  } else if (!req.form.empty()) {
    x.mime.reset(Curl().mime_init(h));
    for (const FormPart& p : req.form) {
      curl_mimepart* part = Curl().mime_addpart(x.mime.get());
      Curl().mime_name(part, p.name.c_str());
      if (!p.file_path.empty()) {
        if (Curl().mime_filedata(part, p.file_path.c_str()) != CURLE_OK) {
          return Fail("cannot read the attached file");
        }
      } else {
        Curl().mime_data(part, p.value.data(), p.value.size());
      }
      if (!p.file_name.empty()) {
        Curl().mime_filename(part, p.file_name.c_str());
        Curl().mime_type(part, "application/octet-stream");
      }
    }
    Curl().easy_setopt(h, CURLOPT_MIMEPOST, x.mime.get());
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : req.headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = Curl().slist_append(list, line.c_str());
  }
  for (const auto& name : req.omit) {
    if (!Named(req.headers, name)) list = Curl().slist_append(list, (name + ":").c_str());
  }
  x.headers.reset(list);
  Curl().easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (!req.user_agent.empty()) Curl().easy_setopt(h, CURLOPT_USERAGENT, req.user_agent.c_str());
  if (!req.accept_encoding.empty()) {
    Curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, req.accept_encoding.c_str());
  }
  if (req.keep_encoded) Curl().easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  return {};
}

Response Finish(Exchange& x, CURLcode rc) {
  Response& r = x.resp;
  long status = 0;
  Curl().easy_getinfo(x.curl.get(), CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  char* location = nullptr;
  if (Curl().easy_getinfo(x.curl.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    r.redirect_url = location;
  }
  if (rc != CURLE_OK) r.error = x.errbuf[0] != '\0' ? x.errbuf.data() : Curl().easy_strerror(rc);
  // libcurl refuses a header past its bound as if memory had run out.
  if (rc == CURLE_OUT_OF_MEMORY && !r.head_read) {
    r.error = "the answer's header is too large (a header line over 100 KiB, or 300 KiB of them)";
  }
  if (x.over_limit) {
    r.end = End::kTooLarge;
  } else if (x.handshake_timed_out) {
    r.end = End::kTimedOut;
    r.error = fmt::format("TLS handshake timed out after {} ms", x.req->tls_handshake_timeout.count());
  } else if (x.stopped) {
    r.end = End::kStopped;
  } else if (x.enough) {
    r.end = End::kEnough;
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    r.end = End::kTimedOut;
  } else if (rc != CURLE_OK) {
    r.end = End::kFailed;
  }
  return std::move(r);
}

}  // namespace

Options ServiceOptions() {
  Options o;
  o.http2 = true;
  o.path_as_is = true;
  o.expect_continue = std::chrono::seconds(1);
  o.max_connection_age = std::chrono::seconds(90);
  return o;
}

std::shared_ptr<Client> Client::New(Options options) {
  return std::shared_ptr<Client>(new Client(std::move(options)));
}

Client::Client(Options options) : options_(std::move(options)) {
  if (options_.pool) pool_ = std::make_unique<Pool>();
}

Client::~Client() = default;

Result<Response> Client::Do(const Request& req) const {
  Exchange x;
  x.req = &req;
  VORN_TRY(Prepare(options_, pool_ ? pool_->Share() : nullptr, x));
  CURLcode rc = Curl().easy_perform(x.curl.get());
  return Finish(x, rc);
}

struct Streams::State {
  // Made by the first exchange, perform or poll (on the thread that runs the exchanges); a wake
  // from another thread before that has nothing to wake.
  std::once_flag made;
  std::atomic<CURLM*> multi{nullptr};
  CURLM* Multi();
  Id next_id = 1;
  std::map<Id, std::unique_ptr<Exchange>> running;
};

Streams::Streams() : state_(std::make_unique<State>()) {}

CURLM* Streams::State::Multi() {
  std::call_once(made, [this] {
    if (!LoadCurl()) return;
    multi.store(Curl().multi_init(), std::memory_order_release);
  });
  return multi.load(std::memory_order_acquire);
}

Streams::~Streams() {
  CURLM* multi = state_->multi.load(std::memory_order_acquire);
  for (auto& [id, x] : state_->running) Curl().multi_remove_handle(multi, x->curl.get());
  state_->running.clear();
  if (multi != nullptr) Curl().multi_cleanup(multi);
}

Result<Streams::Id> Streams::Start(const Client& client, Request req) {
  VORN_TRY(LoadCurl());
  CURLM* multi = state_->Multi();
  if (multi == nullptr) return Fail("cannot create a request");
  auto x = std::make_unique<Exchange>();
  x->owned = std::move(req);
  x->req = &*x->owned;
  VORN_TRY(Prepare(client.options_, client.pool_ ? client.pool_->Share() : nullptr, *x));
  const Id id = state_->next_id++;
  Curl().easy_setopt(x->curl.get(), CURLOPT_PRIVATE, reinterpret_cast<void*>(id));
  Curl().multi_add_handle(multi, x->curl.get());
  state_->running.emplace(id, std::move(x));
  return id;
}

void Streams::Cancel(Id id) {
  auto it = state_->running.find(id);
  if (it == state_->running.end()) return;
  Curl().multi_remove_handle(state_->multi.load(std::memory_order_relaxed), it->second->curl.get());
  state_->running.erase(it);
}

std::vector<std::pair<Streams::Id, Response>> Streams::Perform() {
  std::vector<std::pair<Id, Response>> ended;
  CURLM* multi = state_->Multi();
  if (multi == nullptr) return ended;
  int still = 0;
  Curl().multi_perform(multi, &still);
  int queued = 0;
  while (CURLMsg* m = Curl().multi_info_read(multi, &queued)) {
    if (m->msg != CURLMSG_DONE) continue;
    void* priv = nullptr;
    Curl().easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
    auto it = state_->running.find(reinterpret_cast<Id>(priv));
    if (it == state_->running.end()) continue;
    CURLcode rc = m->data.result;
    Curl().multi_remove_handle(multi, m->easy_handle);
    ended.emplace_back(it->first, Finish(*it->second, rc));
    state_->running.erase(it);
  }
  return ended;
}

void Streams::Poll(std::chrono::milliseconds wait) {
  CURLM* multi = state_->Multi();
  if (multi == nullptr) return;
  Curl().multi_poll(multi, nullptr, 0,
                    static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1 << 30)), nullptr);
}

void Streams::Wake() {
  if (CURLM* multi = state_->multi.load(std::memory_order_acquire)) Curl().multi_wakeup(multi);
}

size_t Streams::Running() const { return state_->running.size(); }

std::vector<Result<Response>> Client::DoAll(const std::vector<Request>& reqs,
                                            size_t max_in_flight) const {
  std::vector<Result<Response>> out(reqs.size(), Fail("not started"));
  if (max_in_flight == 0) max_in_flight = 1;
  Streams streams;
  std::map<Streams::Id, size_t> index;
  size_t next = 0;
  auto start_more = [&] {
    while (streams.Running() < max_in_flight && next < reqs.size()) {
      size_t i = next++;
      auto id = streams.Start(*this, reqs[i]);
      if (!id) {
        out[i] = Fail(id.error());
        continue;
      }
      index[*id] = i;
    }
  };
  start_more();
  while (streams.Running() > 0) {
    for (auto& [id, resp] : streams.Perform()) out[index[id]] = std::move(resp);
    start_more();
    if (streams.Running() > 0) streams.Poll(std::chrono::milliseconds(100));
  }
  return out;
}

Result<URLParts> SplitURL(std::string_view url) {
  VORN_TRY(LoadCurl());
  std::unique_ptr<CURLU, UrlCleanup> u(Curl().url());
  if (!u) return Fail("out of memory");
  const std::string text(url);
  if (CURLUcode rc = Curl().url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return Fail(Curl().url_strerror(rc));
  }
  auto part = [&](CURLUPart which) -> std::string {
    char* v = nullptr;
    if (Curl().url_get(u.get(), which, &v, 0) != CURLUE_OK || v == nullptr) return {};
    std::string out(v);
    Curl().free(v);
    return out;
  };
  return URLParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PORT),
                  part(CURLUPART_PATH)};
}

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

std::string BasicAuth(std::string_view user, std::string_view password) {
  std::string pair = std::string(user) + ":" + std::string(password);
  return "Basic " + json::EncodeBase64(pair);
}

Result<Response> Answered(const Request& req, Result<Response> exchanged) {
  if (!exchanged) return exchanged;
  const std::string where = req.method + " " + Redacted(req.url);
  switch (exchanged->end) {
    case End::kDone:
    case End::kEnough:
      return exchanged;
    case End::kTooLarge:
      return Failf("{}: answer larger than {} bytes", where, req.max_body);
    case End::kStopped:
      return Failf("{}: context canceled", where);
    case End::kTimedOut:
      return Failf("{}: context deadline exceeded ({})", where, exchanged->error);
    case End::kFailed:
      break;
  }
  return Failf("{}: {}", where, exchanged->error);
}

}  // namespace vorn::httpclient
