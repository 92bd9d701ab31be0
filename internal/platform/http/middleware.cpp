#include "internal/platform/http/middleware.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "internal/platform/base/panic.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/http/session.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::http {

LineWriter StdoutWriter() {
  return [](std::string_view line) {
    static std::mutex mu;
    std::lock_guard lk(mu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The client address: the first hop of X-Forwarded-For, else X-Real-Ip, else the peer.
std::string RealIp(const Request& r) {
  std::string fwd = r.headers.Get("X-Forwarded-For");
  if (!fwd.empty()) {
    std::string_view first(fwd);
    first = first.substr(0, first.find(','));
    return std::string(Trim(first));
  }
  std::string real = r.headers.Get("X-Real-Ip");
  if (!real.empty()) return real;
  std::string_view addr(r.remote_addr);
  auto colon = addr.rfind(':');
  if (colon != std::string_view::npos) addr = addr.substr(0, colon);
  if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
  return std::string(addr);
}

void Member(std::string& out, std::string_view key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":";
  json::AppendQuoted(out, text);
  out += ',';
}

void Member(std::string& out, std::string_view key, int64_t n) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(n);
  out += ',';
}

}  // namespace

MiddlewareFunc RequestLogger(LineWriter out, ErrorHandler on_error) {
  return [out, on_error](HandlerFunc next) -> HandlerFunc {
    return [out, on_error, next](Context& c) -> Status {
      if (c.Req().path == "/health") return next(c);
      auto start = std::chrono::steady_clock::now();
      Status st = next(c);
      std::string error_text;
      if (!st) {
        error_text = st.error().Text();
        on_error(st.error(), c);
      }
      auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      const Request& r = c.Req();
      std::string id = r.headers.Get("X-Request-Id");
      if (id.empty()) id = c.Resp().headers.Get("X-Request-Id");
      int64_t bytes_in = 0;
      std::string cl = r.headers.Get("Content-Length");
      std::from_chars(cl.data(), cl.data() + cl.size(), bytes_in);

      std::string line = "{";
      Member(line, "time", FormatRFC3339(Time::Now(), true));
      Member(line, "id", id);
      Member(line, "remote_ip", RealIp(r));
      Member(line, "host", r.host);
      Member(line, "method", r.method);
      Member(line, "uri", r.target);
      Member(line, "user_agent", r.headers.Get("User-Agent"));
      Member(line, "status", c.Committed() ? c.Resp().status : 200);
      Member(line, "error", error_text);
      Member(line, "latency", latency.count());
      Member(line, "latency_human", config::FormatDuration(latency));
      Member(line, "bytes_in", bytes_in);
      Member(line, "bytes_out", static_cast<int64_t>(c.Resp().body.size()));
      line.back() = '}';
      line += '\n';
      out(line);
      return {};
    };
  };
}

bool IsLoopbackHost(std::string_view host) {
  // Strip the port: "[::1]:21820", "127.0.0.1:21820", "localhost".
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(1, close - 1);
    return name == "::1";
  }
  auto colon = name.rfind(':');
  if (colon != std::string_view::npos) name = name.substr(0, colon);
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost"))) return true;
  // 127.0.0.0/8 written as a dotted quad.
  int parts = 0;
  size_t pos = 0;
  bool first127 = false;
  while (pos <= lower.size()) {
    size_t dot = lower.find('.', pos);
    if (dot == std::string::npos) dot = lower.size();
    std::string_view p(lower.data() + pos, dot - pos);
    if (p.empty() || p.size() > 3) return false;
    int v = 0;
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (ec != std::errc() || ptr != p.data() + p.size() || v > 255) return false;
    if (parts == 0) first127 = v == 127;
    ++parts;
    pos = dot + 1;
  }
  return parts == 4 && first127;
}

MiddlewareFunc HostCheck() {
  return [](HandlerFunc next) -> HandlerFunc {
    return [next](Context& c) -> Status {
      if (!IsLoopbackHost(c.Req().host)) return Fail(HttpError(403, "Invalid Host header"));
      return next(c);
    };
  };
}

namespace {

// Equal texts, in a time that depends on the secret's length only.
bool SameSecret(std::string_view given, std::string_view secret) {
  volatile unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff = diff | (g ^ static_cast<unsigned char>(secret[i]));
  }
  return diff == 0;
}

bool IsPreflight(const Request& r) {
  return r.method == "OPTIONS" && r.headers.Has("Origin") &&
         r.headers.Has("Access-Control-Request-Method");
}

}  // namespace

bool PresentsSession(const Request& r, std::string_view secret) {
  bool found = false;
  for (const std::string& header : r.headers.Values("Cookie")) {
    std::string_view rest(header);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view pair = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      auto eq = pair.find('=');
      if (eq == std::string_view::npos || Trim(pair.substr(0, eq)) != kSessionCookie) continue;
      std::string_view value = Trim(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // Every cookie of the name is compared, so the time tells nothing of which one matched.
      if (SameSecret(value, secret)) found = true;
    }
  }
  return found;
}

MiddlewareFunc SessionCheck(std::string secret) {
  auto kept = std::make_shared<const std::string>(std::move(secret));
  return [kept](HandlerFunc next) -> HandlerFunc {
    if (kept->empty()) return next;
    return [kept, next](Context& c) -> Status {
      if (!IsPreflight(c.Req()) && !PresentsSession(c.Req(), *kept)) {
        return c.JSON(401, "{\"message\":\"Unauthorized\"}");
      }
      return next(c);
    };
  };
}

MiddlewareFunc Recovery(LineWriter out, ErrorHandler on_error) {
  return [out, on_error](HandlerFunc next) -> HandlerFunc {
    return [out, on_error, next](Context& c) -> Status {
      std::string text, stack;
      try {
        return next(c);
      } catch (const Panic& p) {
        text = p.what();
        stack = p.Stack();
      } catch (const std::exception& e) {
        text = e.what();
        stack = StackDump();
      } catch (...) {
        text = "unknown failure";
        stack = StackDump();
      }
      if (stack.size() > 4096) stack.resize(4096);
      out("[PANIC RECOVER] " + text + " " + stack + "\n");
      on_error(Error(text), c);
      return {};
    };
  };
}

bool ForeignRequest(const Request& r, bool origin_allowed) {
  if (origin_allowed) return false;
  if (r.headers.Has("Origin")) return true;
  std::string site = r.headers.Get("Sec-Fetch-Site");
  std::transform(site.begin(), site.end(), site.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return site == "cross-site" || site == "same-site";
}

MiddlewareFunc Cors(std::vector<std::string> allowed_origins) {
  // Shared, not copied: the chain is built again for every request.
  auto allowed_list = std::make_shared<const std::vector<std::string>>(std::move(allowed_origins));
  return [allowed_list](HandlerFunc next) -> HandlerFunc {
    return [allowed_list, next](Context& c) -> Status {
      const std::vector<std::string>& allowed = *allowed_list;
      Headers& h = c.Resp().headers;
      bool preflight = c.Req().method == "OPTIONS";
      h.Add("Vary", "Origin");
      std::string origin = c.Req().headers.Get("Origin");
      bool ok = !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
      if (!preflight && ForeignRequest(c.Req(), ok)) return Fail(HttpError(403, "Origin not allowed"));
      if (origin.empty()) {
        if (preflight) return c.NoContent(204);
        return next(c);
      }
      if (ok) {
        h.Set("Access-Control-Allow-Origin", origin);
        h.Set("Access-Control-Allow-Credentials", "true");
      }
      if (!preflight) return next(c);
      h.Add("Vary", "Access-Control-Request-Method");
      h.Add("Vary", "Access-Control-Request-Headers");
      if (ok) {
        h.Set("Access-Control-Allow-Methods", "GET,HEAD,PUT,PATCH,POST,DELETE");
        std::string req_headers = c.Req().headers.Get("Access-Control-Request-Headers");
        if (!req_headers.empty()) h.Set("Access-Control-Allow-Headers", req_headers);
      }
      return c.NoContent(204);
    };
  };
}

MiddlewareFunc UserId(CurrentUserId lookup, std::vector<std::string> not_for) {
  auto skip = std::make_shared<const std::vector<std::string>>(std::move(not_for));
  return [lookup, skip](HandlerFunc next) -> HandlerFunc {
    return [lookup, skip, next](Context& c) -> Status {
      if (std::find(skip->begin(), skip->end(), c.Req().path) != skip->end()) return next(c);
      std::string id = "1";
      if (lookup) {
        auto r = lookup();
        if (r) id = std::to_string(*r);
      }
      c.Set("userId", id);
      return next(c);
    };
  };
}

}  // namespace vorn::http
