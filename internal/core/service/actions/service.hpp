// The audit log: recording what the user did, and listing it with filters, order and pages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::repository {
class ActionsRepository;
}

namespace vorn::core::actions {

// The action type of a sub-type by its prefixes and words: MESSAGES, SCENARIOS, TEMPLATES,
// BROKERS, PROFILES, PARAMETERS, CREDENTIALS, REST, FEEDBACK; else
// "unknown action subtype: %s".
Result<std::string> ActionTypeBySubType(std::string_view sub_type);

struct ActionFilter {
  std::string search;
  bool oldest_first = false;
  std::vector<std::string> types;
  std::optional<Time> from;
  std::optional<Time> to;
};

// One page of a list: per-page of 0 or less counts as 10, a page of 0 or less as 1.
template <class T>
std::pair<std::vector<T>, int64_t> Paginate(const std::vector<T>& list, int64_t page,
                                            int64_t per_page) {
  if (per_page <= 0) per_page = 10;
  if (page <= 0) page = 1;
  const auto total = static_cast<int64_t>(list.size());
  const utils::PageRange range = utils::PageOf(total, page, per_page);
  std::vector<T> out(list.begin() + range.start, list.begin() + range.start + range.count);
  const int64_t page_count = utils::PageCount(total, per_page);
  return {std::move(out), page_count};
}

// It serves as the Auditor of the areas that record actions.
class Service : public service::Auditor {
 public:
  // `now` gives the current moment for recorded actions.
  Service(std::shared_ptr<repository::ActionsRepository> repo,
          std::shared_ptr<service::UserProvider> users,
          log::Logger& logger, bool enabled, std::function<Time()> now = &Time::Now);

  // Records an action of the current user; never fails its caller (every failure is logged).
  void DoAudit(const CallContext& ctx, std::string_view sub_type,
               std::map<std::string, std::string> args);
  void DoAudit(std::string_view sub_type, const std::map<std::string, std::string>& args) override {
    DoAudit(CallContext(), sub_type, args);
  }

  // The current user's actions that pass the filter, sorted by creation date.
  Result<std::vector<models::ActionDto>> GetActions(const CallContext& ctx,
                                                    const ActionFilter& filter);
  // Every user's actions, restricted to the non-empty logins of `users` when there are any.
  Result<std::vector<models::ActionDto>> GetAllActions(
      const CallContext& ctx, const ActionFilter& filter,
      const std::vector<models::ShortUserDto>& users);

  bool Enabled() const { return enabled_; }

 private:
  std::shared_ptr<repository::ActionsRepository> repo_;
  std::shared_ptr<service::UserProvider> users_;
  log::Logger& logger_;
  bool enabled_;
  std::function<Time()> now_;
};

}  // namespace vorn::core::actions
