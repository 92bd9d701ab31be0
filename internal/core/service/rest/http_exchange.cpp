#include "internal/core/service/rest/http_exchange.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>

namespace vorn::core::rest {
namespace {

constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30000;
constexpr const char* kUserAgent = "vorn-rest-client/1";

// The pool of connections, DNS answers and TLS sessions all sends share.
class SharedPool {
 public:
  SharedPool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* Handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedPool*>(self)->mu_[Slot(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedPool*>(self)->mu_[Slot(data)].unlock();
  }
  static size_t Slot(curl_lock_data d) { return static_cast<size_t>(d) % 8; }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, 8> mu_;
};

SharedPool& Pool() {
  static SharedPool* pool = new SharedPool();  // lives as long as the process
  return *pool;
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct Hop {
  const CallContext* ctx;
  size_t max_body;
  std::map<std::string, std::string> headers;
  std::string body;
  bool truncated = false;
  bool headers_done = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t len = size * n;
  size_t room = hop->max_body - hop->body.size();
  if (len > room) {
    hop->body.append(data, room);
    hop->truncated = true;
    return 0;  // ends the transfer: the rest is not read
  }
  hop->body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    hop->headers.clear();
    hop->headers_done = false;
    return size * n;
  }
  if (line.empty()) {
    hop->headers_done = true;
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name = CanonicalHeaderKey(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  auto& slot = hop->headers[name];
  slot = slot.empty() ? std::string(value) : slot + ", " + std::string(value);
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Hop*>(user)->ctx->Stopped() ? 1 : 0;
}

struct UrlParts {
  std::string host;
  std::string port;  // empty when the URL names none
};

UrlParts PartsOf(const std::string& url) {
  UrlParts out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) out.host = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &part, 0) == CURLUE_OK) out.port = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return out;
}

bool SameOrSubdomain(const std::string& next, const std::string& first) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string a = lower(next), b = lower(first);
  return a == b || (a.size() > b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0 &&
                    a[a.size() - b.size() - 1] == '.');
}

bool IsHeader(const std::string& name, std::string_view want) {
  return name.size() == want.size() &&
         std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct HopOutcome {
  CURLcode code = CURLE_OK;
  std::string error_text;
  int64_t status = 0;
  std::string redirect_url;
};

HopOutcome RunHop(const CallContext& ctx, const PreparedRequest& req, Hop& hop,
                  std::optional<std::chrono::steady_clock::time_point> deadline) {
  HopOutcome out;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  CURL* c = easy.get();
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(c, CURLOPT_SHARE, Pool().Handle());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
  }
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);

  if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || req.body) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
  }

  bool user_agent = false, accept = false, accept_encoding = false, content_type = false;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : req.headers) {
    user_agent |= IsHeader(name, "User-Agent");
    accept |= IsHeader(name, "Accept");
    accept_encoding |= IsHeader(name, "Accept-Encoding");
    content_type |= IsHeader(name, "Content-Type");
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // Only what the request names: libcurl's own defaults are taken out.
  if (!accept) list = curl_slist_append(list, "Accept:");
  if (!content_type) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (!user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  if (!accept_encoding) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }

  out.code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.status = status;
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    out.redirect_url = location;
  }
  if (out.code != CURLE_OK) {
    if (out.code == CURLE_ABORTED_BY_CALLBACK && ctx.Stopped()) {
      out.error_text = "context canceled";
    } else if (errbuf[0] != '\0') {
      out.error_text = errbuf.data();
    } else {
      out.error_text = curl_easy_strerror(out.code);
    }
  }
  return out;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (char ch : name) {
    if (!IsTokenChar(ch)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    upper = ch == '-';
  }
  return out;
}

Result<ExchangeResult> Exchange(const CallContext& ctx, const PreparedRequest& request) {
  if (ctx.Stopped()) return Fail(kErrCanceled);
  auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (request.timeout) deadline = start + *request.timeout;

  PreparedRequest req = request;
  const std::string first_host = PartsOf(request.url).host;
  for (int hop_no = 0;; ++hop_no) {
    Hop hop{&ctx, req.max_body, {}, {}, false, false};
    HopOutcome got = RunHop(ctx, req, hop, deadline);
    bool partial = got.code != CURLE_OK && got.status > 0 && hop.headers_done;
    if (got.code != CURLE_OK && !partial && !hop.truncated) {
      if (got.code == CURLE_OPERATION_TIMEDOUT) {
        return Fail("time limit exceeded: " + got.error_text);
      }
      if (got.code == CURLE_ABORTED_BY_CALLBACK && ctx.Stopped()) return Fail(kErrCanceled);
      return Fail(got.error_text);
    }
    int64_t s = got.status;
    bool redirect =
        (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !got.redirect_url.empty();
    if (request.follow_redirects && redirect) {
      if (hop_no == kMaxRedirects) return Fail("stopped after 10 redirects");
      if (s != 307 && s != 308) {
        if (req.method != "HEAD") req.method = "GET";
        req.body.reset();
      }
      req.url = got.redirect_url;
      if (!SameOrSubdomain(PartsOf(req.url).host, first_host)) {
        std::erase_if(req.headers, [](const auto& h) {
          return IsHeader(h.first, "Authorization") || IsHeader(h.first, "Cookie");
        });
      }
      continue;
    }
    ExchangeResult out;
    out.status = s;
    out.headers = std::move(hop.headers);
    out.body = std::move(hop.body);
    out.truncated = hop.truncated;
    if (out.headers.count("Content-Encoding") &&
        !std::any_of(req.headers.begin(), req.headers.end(),
                     [](const auto& h) { return IsHeader(h.first, "Accept-Encoding"); })) {
      out.headers.erase("Content-Encoding");
      out.headers.erase("Content-Length");
    }
    if (out.truncated) out.headers[kTruncatedHeader] = std::to_string(req.max_body);
    out.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    UrlParts parts = PartsOf(req.url);
    out.remote_address = parts.port.empty() ? parts.host : parts.host + ":" + parts.port;
    return out;
  }
}

}  // namespace vorn::core::rest
