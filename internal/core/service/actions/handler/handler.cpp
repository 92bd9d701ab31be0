#include "internal/core/service/actions/handler/handler.hpp"

#include "internal/core/service/actions/service.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::actions::handler {
namespace {

ActionFilter FilterOf(const ActionsParams& p) {
  ActionFilter f;
  f.search = p.search.value_or("");
  f.oldest_first = p.oldest_first.value_or(false);
  if (p.types) f.types = *p.types;
  f.from = p.from_date;
  f.to = p.to_date;
  return f;
}

ActionsPage PageOf(const std::vector<models::ActionDto>& list, const ActionsParams& p) {
  int64_t page = p.page.value_or(1);
  int64_t per_page = p.per_page.value_or(10);
  auto [items, count] = Paginate(list, page < 1 ? 1 : page, per_page < 1 ? 10 : per_page);
  return ActionsPage{std::move(items), count};
}

}  // namespace

Status ToJson(json::Writer& w, const ActionsPage& page) {
  w.BeginObject();
  w.Key("actions");
  VORN_TRY(json::ToJson(w, page.actions));
  w.Key("pageCount");
  w.Int(page.page_count);
  w.EndObject();
  return {};
}

Result<ActionsPage> Handler::GetActions(const CallContext& ctx, const ActionsParams& params) {
  VORN_ASSIGN_OR_RETURN(auto list, service_.GetActions(ctx, FilterOf(params)));
  return PageOf(list, params);
}

Result<ActionsPage> Handler::GetAllActions(
    const CallContext& ctx, const ActionsParams& params,
    const std::optional<std::vector<models::ShortUserDto>>& users) {
  VORN_ASSIGN_OR_RETURN(
      auto list, service_.GetAllActions(ctx, FilterOf(params),
                                        users.value_or(std::vector<models::ShortUserDto>{})));
  return PageOf(list, params);
}

}  // namespace vorn::core::actions::handler
