// GET "/core/info": the version record, the composite's service information slot.
#pragma once

#include <mutex>
#include <string>

#include "internal/common/workspace_slots.gen.hpp"

namespace vorn::cmd {

class InfoHandler final : public common::InfoStrictHandler {
 public:
  // `release_time` is the build's release time text; empty means the first request's moment.
  explicit InfoHandler(std::string release_time) : release_time_(std::move(release_time)) {}
  api::Reply<api::GetApplicationInfoResponseObject> GetApplicationInfo(
      const api::CallContext& ctx, api::GetApplicationInfoRequestObject request) override;
  std::string Released();

 private:
  std::string release_time_;
  std::once_flag once_;
  std::string first_call_;
};

}  // namespace vorn::cmd
