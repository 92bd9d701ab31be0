#include "internal/core/handler/scenarios/handler.hpp"

#include "internal/core/handler/respond.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::scenarios {
namespace {

namespace cs = core::scenarios;
constexpr std::string_view kArea = "scenarios";

vorn::CallContext ContextOf(const http::Context& c) {
  return vorn::CallContext(api::CallContextOf(c).stop);
}

// An id of the path, or "invalid NAME".
Result<int64_t> PathID(const http::Context& c, std::string_view name) {
  auto id = ParseInt64(c.Param(name));
  if (!id) return Fail("invalid " + std::string(name));
  return *id;
}

// An id of the query: absent or empty is nothing.
Result<std::optional<int64_t>> QueryID(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::optional<int64_t>();
  auto id = ParseInt64(*v);
  if (!id) return Fail("invalid " + std::string(name));
  return std::optional<int64_t>(*id);
}

// A number of the query; empty or unreadable is nothing.
std::optional<int64_t> QueryNumber(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return ParseInt64(*v);
}

// "true" and "1" are true, other text false; empty or absent is nothing.
std::optional<bool> QueryFlag(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return *v == "true" || *v == "1";
}

std::optional<std::string> QueryText(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The body, one JSON text, into the record. An empty body, one that does not decode or one with
// anything but white space after its value fails.
template <class T>
Result<T> DecodeJSONBody(const http::Context& c) {
  T out{};
  if (text::TrimSpace(c.Req().body).empty()) return Fail("empty body");
  VORN_TRY(json::Decode(c.Req().body, out, T::kGoType, nullptr));
  return out;
}

Status AnswerError(http::Context& c, const Error& e) {
  HttpAnswer a = ScenarioHTTPError(e);
  return ErrorJSON(c, a.status, a.text);
}

}  // namespace

HttpAnswer ScenarioHTTPError(const Error& e) {
  if (e.Is(cs::kErrDeploy)) return {502, cs::DeployErrorText(e)};
  if (e.Is(cs::kErrScenarioNotFound) || e.Is(cs::kErrGroupNotFound)) return {404, e.Text()};
  if (e.Is(cs::kErrScenarioExists) || e.Is(cs::kErrGroupAlreadyExists)) return {409, e.Text()};
  if (e.Is(cs::kErrScenarioRunning) || e.Is(cs::kErrGroupNotEmpty) ||
      e.Is(cs::kErrGroupNameInvalid) || e.Is(cs::kErrValidation) ||
      e.Is(cs::kErrRenameNameRequired)) {
    return {400, e.Text()};
  }
  if (e.Is(cs::kErrNotImplemented)) return {501, e.Text()};
  return {500, "internal error"};
}

template <class Dto>
Status Handler::DeployAndAnswer(http::Context& c, const Dto& saved) {
  if (auto st = service_->DeployIfValidated(ContextOf(c), saved); !st) {
    log_.Error("deploy scenario", {log::Err(st.error())});
    return ErrorJSON(c, 502, st.error().Text());
  }
  return OkJSON(c, saved);
}

void Handler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, std::string(kArea), served, "/core/scenarios");

#define VORN_TRY_ANSWER(var, expr) \
  auto var = (expr);               \
  if (!var) return ErrorJSON(c, 400, var.error().Text());

  g.GET("GetScenarios", "", [this](http::Context& c) {
    VORN_TRY_ANSWER(group, QueryID(c, "groupId"));
    auto got =
        service_->GetScenarios(ContextOf(c), *group, QueryText(c, "search"), QueryNumber(c, "page"),
                               QueryNumber(c, "perPage"), QueryFlag(c, "onlyFavorites"));
    if (!got) {
      log_.Error("get scenarios", {log::Err(got.error())});
      return ErrorJSON(c, 500, "internal error");
    }
    return OkJSON(c, *got);
  });
  g.PUT("UpdateScenario", "", [this](http::Context& c) {
    const bool force = QueryFlag(c, "force").value_or(false);
    auto body = DecodeJSONBody<models::ScenarioDto>(c);
    if (!body) {
      log_.Debug("update scenario body", {log::Err(body.error())});
      return ErrorJSON(c, 400, "invalid body");
    }
    auto got = service_->UpdateScenario(ContextOf(c), *body, force);
    if (!got) return AnswerError(c, got.error());
    return DeployAndAnswer(c, *got);
  });
  g.GET("GetGroups", "/groups", [this](http::Context& c) {
    auto got = service_->GetScenarioGroups(ContextOf(c));
    if (!got) {
      log_.Error("get scenario groups", {log::Err(got.error())});
      return ErrorJSON(c, 500, "internal error");
    }
    return OkJSON(c, *got);
  });
  g.POST("CreateGroup", "/groups/:groupName", [this](http::Context& c) {
    const std::string name = c.Param("groupName");
    if (name.empty()) return ErrorJSON(c, 400, "groupName is required");
    auto got = service_->CreateScenarioGroup(ContextOf(c), name);
    if (!got) return AnswerError(c, got.error());
    return OkJSON(c, *got);
  });
  g.PUT("RenameGroup", "/groups/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    const std::string name = c.QueryParam("groupName").value_or("");
    if (name.empty()) return ErrorJSON(c, 400, "groupName is required");
    auto got = service_->RenameScenarioGroup(ContextOf(c), *id, name);
    if (!got) return AnswerError(c, got.error());
    return OkJSON(c, *got);
  });
  g.DELETE("DeleteGroup", "/groups/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto st = service_->DeleteScenarioGroup(ContextOf(c), *id, QueryFlag(c, "force"));
    if (!st) return AnswerError(c, st.error());
    return c.String(200, "");
  });
  g.POST("CopyScenario", "/copy/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto got = service_->CopyScenario(ContextOf(c), *id);
    if (!got) return AnswerError(c, got.error());
    return DeployAndAnswer(c, *got);
  });
  g.POST("LaunchScenario", "/launch/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto st = service_->LaunchScenario(ContextOf(c), *id);
    if (!st) return AnswerError(c, st.error());
    return c.NoContent(200);
  });
  g.POST("StopScenario", "/stop/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto st = service_->StopScenario(ContextOf(c), *id);
    if (!st) return AnswerError(c, st.error());
    return c.NoContent(200);
  });
  g.POST("ShareScenario", "/share/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    if (c.QueryParam("shareResources").value_or("").empty()) {
      return ErrorJSON(c, 400, "shareResources is required");
    }
    if (!DecodeJSONBody<models::ShareWithUsersDto>(c)) return ErrorJSON(c, 400, "invalid body");
    auto st = service_->ShareScenario(ContextOf(c), *id);
    return AnswerError(c, st ? cs::kErrNotImplemented : st.error());
  });
  g.POST("ImportScenario", "/:scenarioName/import", [this](http::Context& c) {
    const std::string name(text::TrimSpace(c.Param("scenarioName")));
    auto body = DecodeJSONBody<models::ScenarioImportRequest>(c);
    if (!body) return ErrorJSON(c, 400, "invalid body");
    auto got = service_->ImportScenario(ContextOf(c), name, *body);
    if (!got) return AnswerError(c, got.error());
    return OkJSON(c, *got);
  });
  g.PATCH("MoveScenario", "/:scenarioId/:groupId", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "scenarioId"));
    VORN_TRY_ANSWER(group, PathID(c, "groupId"));
    auto got = service_->MoveScenario(ContextOf(c), *id, *group);
    if (!got) return AnswerError(c, got.error());
    return DeployAndAnswer(c, *got);
  });
  g.GET("GetScenario", "/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto got = service_->GetScenario(ContextOf(c), *id);
    if (!got) return AnswerError(c, got.error());
    return OkJSON(c, *got);
  });
  g.PATCH("RenameScenario", "/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    const std::string name = c.QueryParam("scenarioName").value_or("");
    if (name.empty()) return ErrorJSON(c, 400, "scenarioName is required");
    auto timeout = QueryText(c, "timeout");
    VORN_TRY_ANSWER(group, QueryID(c, "groupId"));
    auto got = service_->RenameScenario(ContextOf(c), *id, name, timeout, *group);
    if (!got) return AnswerError(c, got.error());
    return DeployAndAnswer(c, *got);
  });
  g.DELETE("DeleteScenario", "/:id", [this](http::Context& c) {
    VORN_TRY_ANSWER(id, PathID(c, "id"));
    auto st = service_->DeleteScenario(ContextOf(c), *id);
    if (!st) return AnswerError(c, st.error());
    return c.String(200, "");
  });
  g.POST("AddScenario", "/:scenarioName", [this](http::Context& c) {
    const std::string name(text::TrimSpace(c.Param("scenarioName")));
    if (name.empty()) return ErrorJSON(c, 400, "scenarioName is required");
    VORN_TRY_ANSWER(group, QueryID(c, "groupId"));
    auto got = service_->AddScenario(ContextOf(c), name, *group, QueryText(c, "timeout"));
    if (!got) return AnswerError(c, got.error());
    return OkJSON(c, *got);
  });
#undef VORN_TRY_ANSWER
}

api::Reply<api::ImportScenarioResponseObject> ScenarioStrictHandler::ImportScenario(
    const api::CallContext& ctx, api::ImportScenarioRequestObject request) {
  if (!service_) return Fail(http::HttpError(500, "scenarios service is not configured"));
  if (!request.body) return Fail(http::HttpError(400, "body required"));
  const std::string name(text::TrimSpace(request.scenario_name));
  auto got = service_->ImportScenario(vorn::CallContext(ctx.stop), name, request.body);
  if (!got) {
    HttpAnswer a = ScenarioHTTPError(got.error());
    return Fail(http::HttpError(a.status, a.status == 500 ? a.text : got.error().Text()));
  }
  return api::ImportScenario200JSONResponse(std::move(*got));
}

}  // namespace vorn::core::handler::scenarios
