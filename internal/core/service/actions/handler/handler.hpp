// The audit log's operations of the generated API, GetActions and GetAllActions: the defaults of
// their query members, the service's list and one page of it.
//
// The generated strict layer binds the query ("search", "oldestFirst", "page", "perPage",
// "types", "fromDate", "toDate") and, for GetAllActions, the optional JSON body into the members
// below and answers the page with status 200; a returned error is answered 400 {"message": text}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::actions {
class Service;
}

namespace vorn::core::actions::handler {

// The query members of both operations; absent ones are null.
struct ActionsParams {
  std::optional<std::string> search;
  std::optional<bool> oldest_first;
  std::optional<int64_t> page;
  std::optional<int64_t> per_page;
  std::optional<std::vector<std::string>> types;
  std::optional<Time> from_date;
  std::optional<Time> to_date;
};

// {"actions": [...], "pageCount": n}, both always written.
struct ActionsPage {
  std::vector<models::ActionDto> actions;
  int64_t page_count = 0;
};
Status ToJson(json::Writer& w, const ActionsPage& page);

class Handler {
 public:
  explicit Handler(Service& service) : service_(service) {}

  Result<ActionsPage> GetActions(const CallContext& ctx, const ActionsParams& params);
  // `users`: the optional body; absent when the request has none.
  Result<ActionsPage> GetAllActions(const CallContext& ctx, const ActionsParams& params,
                                    const std::optional<std::vector<models::ShortUserDto>>& users);

 private:
  Service& service_;
};

}  // namespace vorn::core::actions::handler
