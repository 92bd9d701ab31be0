// The session secret: the desktop shell makes one for each backend it starts, hands it over in the
// environment (never on the command line, which every account on the machine can read), and its
// web view presents it as a cookie on every request to the backend. A backend started with a
// secret answers nothing without it.
#pragma once

#include <string_view>

namespace vorn::http {

// The environment variable that carries the secret to the backend; the backend removes it from
// its environment at start, so that no process it starts inherits it.
inline constexpr const char* kSessionSecretEnv = "VORN_SESSION_SECRET";
// The cookie that presents it.
inline constexpr std::string_view kSessionCookie = "vorn_session";

// Bounds of an accepted secret: 32 to 256 characters, each a letter, digit, '-' or '_' (so that it
// is a cookie value as it stands).
inline constexpr size_t kSessionSecretMin = 32;
inline constexpr size_t kSessionSecretMax = 256;

inline bool ValidSessionSecret(std::string_view secret) {
  if (secret.size() < kSessionSecretMin || secret.size() > kSessionSecretMax) return false;
  for (char ch : secret) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '-' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vorn::http
