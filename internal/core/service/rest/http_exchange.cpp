#include "internal/core/service/rest/http_exchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "internal/platform/httpclient/client.hpp"

namespace vorn::core::rest {
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::chrono::milliseconds kConnectTimeout{30000};
constexpr const char* kUserAgent = "vorn-rest-client/1";

// The client all sends share: its pool of connections, DNS answers and TLS sessions, proxies
// from the standard environment variables, HTTP/2 where the server offers it.
const httpclient::Client& Http() {
  // Lives as long as the process: no send still running at exit finds its pool gone.
  static const auto* client = new std::shared_ptr<httpclient::Client>(
      httpclient::Client::New({.proxy_from_environment = true, .http2 = true}));
  return **client;
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct UrlParts {
  std::string host;
  std::string port;  // empty when the URL names none
};

UrlParts PartsOf(const std::string& url) {
  auto parts = httpclient::SplitURL(url);
  if (!parts) return {};
  return UrlParts{std::move(parts->host), std::move(parts->port)};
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

// One hop of the exchange: the request as it stands, never following a redirect itself.
Result<httpclient::Response> RunHop(const CallContext& ctx, const PreparedRequest& req,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
  httpclient::Request r;
  r.method = req.method;
  r.url = req.url;
  r.headers = req.headers;
  r.body = req.body;
  r.max_body = req.max_body;
  r.ca_file = req.ca_file;
  r.connect_timeout = kConnectTimeout;
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    r.timeout = std::chrono::milliseconds(std::max<int64_t>(1, left.count()));
  }
  r.stops = {ctx.StopToken()};
  // Only what the request names: libcurl's own defaults are taken out.
  r.omit = {"Accept", "Content-Type", "Expect"};
  auto named = [&](std::string_view want) {
    return std::any_of(req.headers.begin(), req.headers.end(),
                       [&](const auto& h) { return IsHeader(h.first, want); });
  };
  if (!named("User-Agent")) r.user_agent = kUserAgent;
  if (!named("Accept-Encoding")) {
    r.accept_encoding = "gzip";
  } else {
    r.keep_encoded = true;
  }
  return Http().Do(r);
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
    VORN_ASSIGN_OR_RETURN(httpclient::Response got, RunHop(ctx, req, deadline));
    const bool truncated = got.end == httpclient::End::kTooLarge;
    // A transfer that broke off is no answer, even with its head read: its body would be
    // reported whole.
    if (got.end != httpclient::End::kDone && !truncated) {
      if (got.end == httpclient::End::kTimedOut) return Fail("time limit exceeded: " + got.error);
      if (got.end == httpclient::End::kStopped) return Fail(kErrCanceled);
      if (got.head_read) return Fail("the answer's body was cut short: " + got.error);
      return Fail(got.error);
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
    for (auto& [name, value] : got.headers) {
      auto& slot = out.headers[CanonicalHeaderKey(name)];
      slot = slot.empty() ? std::move(value) : slot + ", " + value;
    }
    out.body = std::move(got.body);
    out.truncated = truncated;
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
