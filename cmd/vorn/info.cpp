#include "cmd/vorn/info.hpp"

#include "internal/platform/timefmt/time.hpp"
#include "vorn/version.hpp"

namespace vorn::cmd {

std::string InfoHandler::Released() {
  if (release_time_.empty()) {
    std::call_once(once_, [this] { first_call_ = FormatRFC3339(Time::Now(), false); });
    return first_call_;
  }
  auto t = ParseRFC3339(release_time_);
  return t ? FormatRFC3339(*t, false) : release_time_;
}

api::Reply<api::GetApplicationInfoResponseObject> InfoHandler::GetApplicationInfo(
    const api::CallContext&, api::GetApplicationInfoRequestObject) {
  api::GetApplicationInfo200JSONResponse out;
  out.released = Released();
  out.version = std::string(vorn::kVersion);
  return out;
}

}  // namespace vorn::cmd
