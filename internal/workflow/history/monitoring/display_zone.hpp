// The zone the monitoring list shows its times in: the time-zone database name in the environment
// variable "TZ" (surrounding blanks removed), or the process's local zone when that is empty or
// names no known zone.
#pragma once

#include <cctz/time_zone.h>

#include <string>
#include <string_view>

#include "internal/platform/timefmt/time.hpp"

namespace vorn::workflow::history::monitoring {

class DisplayZone {
 public:
  // Read anew from the environment on each call.
  static DisplayZone FromEnvironment();

  // The time as this zone shows it: RFC 3339 to the second with the zone's offset ("Z" for none).
  std::string Format(const Time& t) const;
  // A stored time text in that form; an empty text stays empty and one that does not read is
  // passed on unchanged.
  std::string FormatStored(std::string_view stored) const;

  std::string Name() const { return zone_.name(); }

 private:
  explicit DisplayZone(cctz::time_zone zone) : zone_(std::move(zone)) {}
  cctz::time_zone zone_;
};

}  // namespace vorn::workflow::history::monitoring
