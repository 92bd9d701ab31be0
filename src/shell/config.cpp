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
