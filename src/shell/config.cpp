#include "src/shell/config.hpp"

#include <charconv>

#include <fmt/format.h>

namespace vorn::shell {

uint16_t BackendPort(const EnvLookup& env) {
  if (auto v = env(kBackendPortEnv); v && !v->empty()) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
    if (ec == std::errc() && end == v->data() + v->size() && port > 0 && port <= 65535) {
      return static_cast<uint16_t>(port);
    }
  }
  return kBackendPort;
}

std::string AssetOrigin() { return fmt::format("{}://{}", kAssetScheme, kAssetHost); }

std::string InterfaceOrigin::PageUrl(std::string_view page) const {
  return fmt::format("{}/{}", origin, page);
}

bool InterfaceOrigin::Serves(std::string_view uri) const {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

Result<InterfaceOrigin> ResolveInterfaceOrigin(const EnvLookup& env) {
  auto value = env(kDevServerEnv);
  if (!value || value->empty() || *value == "0") return InterfaceOrigin{AssetOrigin(), false};
  std::string_view url = *value == "1" ? kDevServerUrl : std::string_view(*value);
  auto unusable = [&](std::string_view why) { return Failf("{}={}: {}", kDevServerEnv, url, why); };
  constexpr std::string_view kHttp = "http://";
  if (url.substr(0, kHttp.size()) != kHttp) return unusable("not an http address");
  std::string_view rest = url.substr(kHttp.size());
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  if (path != "/") return unusable("the address must end at its path \"/\"");
  // Host and port; an IPv6 host in brackets.
  std::string_view host = authority;
  std::string_view port;
  if (const size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    unsigned n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || n == 0 ||
        n > 65535) {
      return unusable("no valid port");
    }
  }
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") {
    return unusable("the development server must be on a loopback host");
  }
  return InterfaceOrigin{fmt::format("http://{}", authority), true};
}

std::vector<std::string> ContentSecurityPolicy(uint16_t port) {
  return {
      "default-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob:",
      "font-src 'self' data:",
      fmt::format("connect-src 'self' http://localhost:{0} ws://localhost:{0} http://127.0.0.1:{0} "
                  "ws://127.0.0.1:{0} {1}",
                  port, kUpdaterOrigin),
  };
}

std::optional<SemVer> ParseSemVer(std::string_view text) {
  SemVer v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
  }
  // A pre-release or build suffix is accepted and not compared.
  if (p != end && *p != '-' && *p != '+') return std::nullopt;
  return v;
}

}  // namespace vorn::shell
