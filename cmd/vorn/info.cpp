#include "cmd/vorn/info.hpp"

#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::cmd {

std::string InfoHandler::Released() {
  if (release_time_.empty()) {
    std::call_once(once_, [this] { first_call_ = FormatRFC3339(Time::Now(), false); });
    return first_call_;
  }
  auto t = ParseRFC3339(release_time_);
  return t ? FormatRFC3339(*t, false) : release_time_;
}

Status InfoHandler::Get(http::Context& c) {
  std::string body = "{\"released\":";
  json::AppendQuoted(body, Released());
  body += ",\"version\":";
  json::AppendQuoted(body, kVersion);
  body += '}';
  return c.JSON(200, body);
}

}  // namespace vorn::cmd
