// The application configuration compiled into the shell: identity, windows, the content security
// policy, the global shortcut and the updater settings.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/folders.hpp"
#include "vorn/version.hpp"

namespace vorn::shell {

inline constexpr std::string_view kAppIdentifier = "VoRn";
inline constexpr std::string_view kProductName = "VoRn";
inline constexpr std::string_view kAppVersion = vorn::kVersion;
inline constexpr std::string_view kAppDescription = "VoRn Desktop App";
inline constexpr std::string_view kAppAuthors = "Telquor Vovuduzuzu";
inline constexpr std::string_view kPackageName = "vorn";

// The backend's port. VORN_BACKEND_PORT overrides it for development and tests; the backend must
// then be configured with the same "server.port".
inline constexpr uint16_t kBackendPort = 21820;
inline constexpr const char* kBackendPortEnv = "VORN_BACKEND_PORT";
uint16_t BackendPort(const EnvLookup& env);

// The pages are served under this application-local origin.
inline constexpr std::string_view kAssetScheme = "vorn";
inline constexpr std::string_view kAssetHost = "localhost";
std::string AssetOrigin();  // "vorn://localhost"

// The interface's development server. A development run of the shell (VORN_DEV_SERVER set) loads
// its pages from there in place of the embedded assets: "1" means this address, any other value
// is taken as the address itself, which must be http on a loopback host with the path "/".
inline constexpr std::string_view kDevServerUrl = "http://localhost:3000/";
inline constexpr const char* kDevServerEnv = "VORN_DEV_SERVER";

// Where the windows' pages come from: the embedded assets under the application-local origin, or
// the development server. Pages of this origin count as the application's own (the bridge's
// plug-in commands admit them).
struct InterfaceOrigin {
  std::string origin;  // "vorn://localhost", "http://localhost:3000"
  bool dev_server = false;

  std::string PageUrl(std::string_view page) const;  // "vorn://localhost/index.html"
  bool Serves(std::string_view uri) const;           // uri lies below origin + "/"
};

// The embedded origin unless VORN_DEV_SERVER is set (and not "0"); an unusable address fails.
Result<InterfaceOrigin> ResolveInterfaceOrigin(const EnvLookup& env);

struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  int min_width;   // 0: none
  int min_height;  // 0: none
  bool resizable;
  bool decorations;
  bool centered;
  bool visible_at_creation;
};

inline constexpr WindowConfig kLoadingWindow{"loading", "loading.html", "VoRn", 480,  320, 0,
                                             0,         false,          false,  true, true};
inline constexpr WindowConfig kMainWindow{"main", "index.html", "VoRn", 1280, 720,  1280,
                                          720,    true,         true,   true, false};

inline constexpr std::string_view kLogShortcut = "CommandOrControl+Shift+L";

// The update feed. No feed is served for this platform: a check answers that no update exists.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://updates.vorn.invalid/updates/latest.json";
inline constexpr std::string_view kUpdaterOrigin = "https://updates.vorn.invalid/updates";

// The configured policy, one entry per directive ("default-src 'self'", ...), for a backend on
// `port`. The asset server adds script hashes and style nonces.
std::vector<std::string> ContentSecurityPolicy(uint16_t port);

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  auto operator<=>(const SemVer&) const = default;
};
std::optional<SemVer> ParseSemVer(std::string_view text);

}  // namespace vorn::shell
