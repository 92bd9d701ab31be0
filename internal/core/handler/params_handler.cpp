#include "internal/core/handler/params_handler.hpp"

#include "internal/core/handler/respond.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {

void ParamsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "user parameters", served, "/core/parameters");
  g.POST("SetUserParameters", "", [this](http::Context& c) { return SetUserParameters(c); });
}

api::Reply<api::GetUserParametersResponseObject> ParamsHandler::GetUserParameters(
    const api::CallContext&, api::GetUserParametersRequestObject) {
  Result<std::string> text = [&]() -> Result<std::string> {
    VORN_ASSIGN_OR_RETURN(std::vector<params::UserParam> list,
                          params_.GetUserParameters(CallContext()));
    return params::MarshalParams(list);
  }();
  if (!text) {
    logger_.Error("failed to get user parameters", {log::Err(text.error())});
    return api::GetUserParameters500JSONResponse("internal error");
  }
  return api::GetUserParameters200JSONResponse(std::move(*text));
}

Status ParamsHandler::SetUserParameters(http::Context& c) {
  const std::string& body = c.Req().body;
  // The body must be a JSON array of objects; null is the empty list.
  auto value = json::Parse(body);
  if (!value || !(value->is_array() || value->is_null()))
    return ErrorJSON(c, 400, "invalid request body");
  if (value->is_array()) {
    for (const auto& e : value->array()) {
      if (!e.is_object() && !e.is_null()) return ErrorJSON(c, 400, "invalid request body");
    }
  }
  std::vector<params::UserParam> list;
  if (value->is_array()) {
    auto parsed = params::ParseParams(body);
    if (!parsed) return ErrorJSON(c, 400, "invalid request body");
    list = std::move(*parsed);
  }
  auto saved = params_.SetUserParameters(CallContext(), std::move(list));
  if (!saved) {
    if (saved.error().Is(params::kErrDuplicateParamKey))
      return ErrorJSON(c, 400, saved.error().Text());
    logger_.Error("failed to set user parameters", {log::Err(saved.error())});
    return ErrorJSON(c, 500, "internal error");
  }
  auto text = params::MarshalParams(*saved);
  if (!text) {
    logger_.Error("failed to set user parameters", {log::Err(text.error())});
    return ErrorJSON(c, 500, "internal error");
  }
  return c.JSON(200, *text);
}

}  // namespace vorn::core::handler
