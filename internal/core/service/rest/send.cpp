// Sending a request record: parameter substitution, the query rewrite, headers, authorization,
// the body, and the exchange itself.
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "internal/core/security/encryption.hpp"
#include "internal/core/security/secret_mask.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/rest/common/request_texts.hpp"
#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::rest {
namespace {

constexpr size_t kLoggedBodyBytes = 512;

Error SendFailed(std::string_view cause) {
  return Error::WrapWith(kErrRequestSendFailed, fmt::format("request send error: {}", cause));
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query unescaping: "+" is a space, "%XX" a byte; a bad escape fails.
std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::vector<std::string>>>;

void AddValue(Pairs& pairs, std::string key, std::string value) {
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
  if (it == pairs.end()) {
    pairs.push_back({std::move(key), {std::move(value)}});
  } else {
    it->second.push_back(std::move(value));
  }
}

Pairs ParseQuery(std::string_view query) {
  Pairs out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!key || !value) continue;
    AddValue(out, std::move(*key), std::move(*value));
  }
  return out;
}

// The URL with its query rewritten from the URL's own pairs and the enabled parameters. The
// interface keeps the URL's query and the parameter rows in step, so a row whose pair the URL
// already holds is that pair, not another one: each pair goes as often as the URL or the rows
// hold it, whichever is more.
std::string RewriteQuery(const std::string& url, const std::vector<models::HttpParam>& params) {
  size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  size_t q = base.find('?');
  Pairs pairs = ParseQuery(q == std::string::npos ? "" : std::string_view(base).substr(q + 1));
  if (q != std::string::npos) base.resize(q);
  std::map<std::pair<std::string, std::string>, size_t> in_url;
  for (const auto& [key, values] : pairs) {
    for (const auto& v : values) ++in_url[{key, v}];
  }
  for (const auto& p : params) {
    if ((p.enabled && !*p.enabled) || !p.key) continue;
    std::string value = p.value.value_or("");
    if (auto it = in_url.find({*p.key, value}); it != in_url.end() && it->second > 0) {
      --it->second;
      continue;
    }
    AddValue(pairs, *p.key, std::move(value));
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string query;
  for (const auto& [key, values] : pairs) {
    for (const auto& v : values) {
      if (!query.empty()) query += '&';
      query += QueryEscape(key) + "=" + QueryEscape(v);
    }
  }
  return query.empty() ? base + fragment : base + "?" + query + fragment;
}

bool LooksSecret(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word : {"token", "secret", "password", "passwd", "pwd", "key", "auth",
                                "signature", "sig", "session", "credential", "code"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<params::UserParam> ToUserParams(const std::vector<models::Param>& list) {
  std::vector<params::UserParam> out;
  for (const auto& p : list) {
    if (!p.key || !p.value) continue;
    auto encoded = p.value->MarshalJSON();
    if (!encoded || encoded->empty()) continue;
    out.push_back({*p.key, *encoded});
  }
  return out;
}

bool ScriptEnabled(const std::optional<models::RestScriptDto>& s) {
  return s && s->enabled.value_or(false) && !s->script_content.empty();
}

}  // namespace

std::string RedactURL(std::string_view url) {
  std::string out(url);
  size_t scheme = out.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = out.find_first_of("/?#", start);
  size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
  if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  size_t q = out.find('?');
  if (q == std::string::npos) return out;
  size_t hash = out.find('#', q);
  std::string query =
      out.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
  std::string rebuilt;
  std::string_view rest = query;
  while (true) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    std::string name(pair.substr(0, eq));
    auto decoded = QueryUnescape(name);
    if (eq != std::string_view::npos && LooksSecret(decoded.value_or(name))) {
      rebuilt += name + "=" + std::string(security::kSecretMask);
    } else {
      rebuilt += pair;
    }
    if (amp == std::string_view::npos) break;
    rebuilt += '&';
    rest = rest.substr(amp + 1);
  }
  return out.substr(0, q + 1) + rebuilt + (hash == std::string::npos ? "" : out.substr(hash));
}

Result<models::HttpResponseDto> RequestService::SendRequest(
    const CallContext& ctx, const models::HttpRequestDto& original) {
  models::HttpRequestDto request = original;

  if (request.params && !request.params->empty() && params_ != nullptr) {
    auto list = ToUserParams(*request.params);
    if (!list.empty()) {
      auto values = params_->HandleParams(ctx, list);
      if (!values.empty()) {
        auto filled = RewriteRequestTexts(
            request,
            [&](const std::string& s, size_t max_bytes) {
              return params::Service::ReplaceInContent(s, values, max_bytes);
            },
            kMaxRequestBody);
        if (!filled) return Fail(SendFailed(filled.error().Text()));
      }
    }
  }

  PreparedRequest prepared;
  prepared.method = request.method ? Upper(request.method->str()) : "GET";
  if (prepared.method.empty()) prepared.method = "GET";
  if (!request.url || request.url->empty()) return Fail(SendFailed("url is required"));
  prepared.url = *request.url;
  const std::string logged_url = RedactURL(prepared.url);

  auto build_failed = [&](std::string cause) {
    logger_.Error(
        "REST SendRequest: build request failed",
        {log::F("method", prepared.method), log::F("url", logged_url), log::F("error", cause)});
    return Fail(SendFailed(cause));
  };

  if (request.body) {
    std::string type = request.body->type.str();
    if (type == "RAW") {
      if (auto raw = request.body->AsRawHttpBody(); raw && raw->content)
        prepared.body = raw->content;
    } else if (type == "FILE") {
      if (auto file = request.body->AsBinaryHttpBody(); file && file->file && file->file->bytes) {
        prepared.body = file->file->bytes->data;
      }
    }
  }
  if (prepared.body && prepared.body->size() > kMaxRequestBody) {
    return build_failed(fmt::format("request body larger than {} bytes", kMaxRequestBody));
  }
  if (!IsToken(prepared.method)) {
    return build_failed(fmt::format("invalid method \"{}\"", prepared.method));
  }
  if (HasLineBreakOrNul(prepared.url) || prepared.url.find(' ') != std::string::npos) {
    return build_failed("invalid URL: control character or space in URL");
  }

  static const std::vector<models::HttpHeader> kNoHeaders;
  for (const auto& h : request.headers ? *request.headers : kNoHeaders) {
    if ((h.enabled && !*h.enabled) || !h.key || !h.value) continue;
    std::string name = CanonicalHeaderKey(*h.key);
    if (!IsToken(name)) return build_failed("invalid header field name");
    if (HasLineBreakOrNul(*h.value)) {
      return build_failed(fmt::format("invalid header field value for \"{}\"", name));
    }
    prepared.headers.emplace_back(std::move(name), *h.value);
  }

  if (request.http_params) prepared.url = RewriteQuery(prepared.url, *request.http_params);

  if (request.authorization) {
    auto set_auth = [&](std::string value) {
      std::erase_if(prepared.headers, [](const auto& h) { return h.first == "Authorization"; });
      prepared.headers.emplace_back("Authorization", std::move(value));
    };
    std::string type = request.authorization->type.str();
    if (type == "BASIC") {
      if (auto basic = request.authorization->AsBasicHttpAuthorization()) {
        set_auth("Basic " + security::Base64Encode(basic->username.value_or("") + ":" +
                                                   basic->password.value_or("")));
      }
    } else if (type == "BEARER") {
      if (auto bearer = request.authorization->AsBearerHttpAuthorization();
          bearer && bearer->token) {
        if (HasLineBreakOrNul(*bearer->token)) {
          return build_failed("invalid header field value for \"Authorization\"");
        }
        set_auth("Bearer " + *bearer->token);
      }
    }
  }

  if (request.settings) {
    if (auto t = request.settings->request_timeout; t && *t > 0) {
      prepared.timeout = std::chrono::milliseconds(*t);
    }
    if (request.settings->redirect && request.settings->redirect->allow_automatically_redirects &&
        !*request.settings->redirect->allow_automatically_redirects) {
      prepared.follow_redirects = false;
    }
  }

  auto got = Exchange(ctx, prepared);
  if (!got) {
    logger_.Error("REST SendRequest: HTTP request failed",
                  {log::F("method", prepared.method), log::F("url", logged_url),
                   log::F("error", got.error().Text())});
    return Fail(SendFailed(got.error().Text()));
  }

  if (got->status >= 400) {
    std::string snippet = got->body.size() > kLoggedBodyBytes
                              ? got->body.substr(0, kLoggedBodyBytes) + "\u2026"
                              : got->body;
    logger_.Warn(
        "REST SendRequest: non-success HTTP status",
        {log::F("method", prepared.method), log::F("url", logged_url),
         log::F("status", got->status), log::F("bodyLen", static_cast<int64_t>(got->body.size())),
         log::F("bodySnippet", snippet)});
  }

  models::HttpResponseDto out;
  out.status = got->status;
  out.headers = std::move(got->headers);
  out.size = static_cast<int64_t>(got->body.size());
  out.body = json::Bytes{std::move(got->body)};
  out.duration = got->duration.count();
  models::NetworkMetadataDto network;
  network.remote_address = got->remote_address;
  out.network = std::move(network);
  models::ScriptsExecutionDto scripts;
  auto execution = [](bool enabled) {
    models::ScriptExecutionDto e;
    e.enabled = enabled;
    e.result = models::ScriptResultDto{std::nullopt, std::vector<std::string>{}};
    return e;
  };
  scripts.pre = execution(request.scripts && ScriptEnabled(request.scripts->pre));
  scripts.post = execution(request.scripts && ScriptEnabled(request.scripts->post));
  out.scripts = std::move(scripts);
  return out;
}

Result<std::vector<models::HttpResponseDto>> RequestService::SendRequestMultiple(
    const CallContext& ctx, int64_t iterations, std::string_view delay,
    const models::HttpRequestDto& request) {
  std::chrono::nanoseconds wait{0};
  if (!delay.empty()) {
    if (auto d = config::ParseDuration(delay); d && d->count() > 0) wait = *d;
  }
  if (iterations <= 0) iterations = 1;
  if (iterations > kMaxIterations) {
    return Fail(SendFailed(fmt::format("at most {} iterations", kMaxIterations)));
  }
  std::vector<models::HttpResponseDto> out;
  auto bytes_of = [](const models::HttpResponseDto& r) {
    size_t n = r.body ? r.body->data.size() : 0;
    if (r.headers) {
      for (const auto& [name, value] : *r.headers) n += name.size() + value.size();
    }
    return n;
  };
  size_t held = 0;
  size_t oldest_whole = 0;  // the answers before it are summaries
  for (int64_t i = 0; i < iterations; ++i) {
    if (i > 0 && wait.count() > 0) {
      // The wait ends early only when the caller's context does.
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lk(mu);
      std::stop_token stop = ctx.StopToken();
      cv.wait_for(lk, stop, wait, [] { return false; });
    }
    VORN_ASSIGN_OR_RETURN(models::HttpResponseDto r, SendRequest(ctx, request));
    held += bytes_of(r);
    out.push_back(std::move(r));
    while (held > kMaxMultipleSendBytes && oldest_whole + 1 < out.size()) {
      models::HttpResponseDto& summary = out[oldest_whole++];
      held -= bytes_of(summary);
      summary.body.reset();
      summary.headers = std::map<std::string, std::string>{
          {kBodyDroppedHeader, std::to_string(kMaxMultipleSendBytes)}};
    }
  }
  return out;
}

}  // namespace vorn::core::rest
