// GET "/core/info": the version record.
#pragma once

#include <mutex>
#include <string>

#include "internal/platform/base/error.hpp"

namespace vorn::http { class Context; }

namespace vorn::cmd {

inline constexpr const char* kVersion = "5.2514.0";

class InfoHandler {
 public:
  // `release_time` is the build's release time text; empty means the first request's moment.
  explicit InfoHandler(std::string release_time) : release_time_(std::move(release_time)) {}
  Status Get(http::Context& c);
  std::string Released();

 private:
  std::string release_time_;
  std::once_flag once_;
  std::string first_call_;
};

}  // namespace vorn::cmd
