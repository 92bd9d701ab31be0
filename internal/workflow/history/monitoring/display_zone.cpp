#include "internal/workflow/history/monitoring/display_zone.hpp"

#include <cstdlib>

#include "internal/platform/base/text.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history::monitoring {

DisplayZone DisplayZone::FromEnvironment() {
  const char* env = std::getenv("TZ");
  const std::string name(text::TrimSpace(env != nullptr ? env : ""));
  cctz::time_zone zone;
  if (!name.empty() && cctz::load_time_zone(name, &zone)) return DisplayZone(zone);
  // The local zone of the process: /etc/localtime, since "TZ" gave none.
  if (cctz::load_time_zone("localtime", &zone)) return DisplayZone(zone);
  return DisplayZone(cctz::utc_time_zone());
}

std::string DisplayZone::Format(const Time& t) const {
  const auto tp = cctz::time_point<cctz::seconds>(cctz::seconds(t.instant.seconds));
  Time shown;
  shown.instant = t.instant;
  shown.offset_seconds = zone_.lookup(tp).offset;
  shown.zone.clear();
  return FormatRFC3339(shown, false);
}

std::string DisplayZone::FormatStored(std::string_view stored) const {
  if (stored.empty()) return {};
  auto t = ParseHistoryTime(stored);
  if (!t) return std::string(stored);
  return Format(*t);
}

}  // namespace vorn::workflow::history::monitoring
