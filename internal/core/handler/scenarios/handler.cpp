#include "internal/core/handler/scenarios/handler.hpp"

#include "internal/context/workflow/engine.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/binding.hpp"
#include "pkg/api/scenarios_operations.gen.hpp"

namespace vorn::core::handler::scenarios {
namespace {

namespace cs = core::scenarios;

vorn::CallContext Ctx(const api::CallContext& ctx) { return vorn::CallContext(ctx.stop); }

// A service error of operation Op, answered Op4XXJSONResponse or Op5XXJSONResponse by the area's
// error table.
template <class Refusal, class Failure>
api::EitherStatus<Refusal, Failure> Refused(const Error& e) {
  HttpAnswer a = ScenarioHTTPError(e);
  return {a.status, std::move(a.text)};
}

// Status 200 with an empty text.
struct EmptyText final : api::DeleteGroupResponseObject, api::DeleteScenarioResponseObject {
  Status VisitDeleteGroupResponse(http::Context& w) const override { return w.String(200, ""); }
  Status VisitDeleteScenarioResponse(http::Context& w) const override { return w.String(200, ""); }
};

// An id of the query: absent or empty is nothing, else it must read.
Result<std::optional<int64_t>> QueryID(const std::optional<std::string>& v, std::string_view name) {
  if (!v || v->empty()) return std::optional<int64_t>();
  auto id = ParseInt64(*v);
  if (!id) return Fail("invalid " + std::string(name));
  return std::optional<int64_t>(*id);
}

// "true" and "1" are true, other text false; empty or absent is nothing.
std::optional<bool> Flag(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return *v == "true" || *v == "1";
}

std::optional<std::string> NotEmpty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The text of an enumeration of the query; empty or absent is nothing.
template <class E>
std::optional<std::string> EnumText(const std::optional<E>& v) {
  if (!v || v->str().empty()) return std::nullopt;
  return v->str();
}

}  // namespace

HttpAnswer ScenarioHTTPError(const Error& e) {
  if (e.Is(cs::kErrDeploy)) return {502, cs::DeployErrorText(e)};
  if (e.Is(cs::kErrScenarioNotFound) || e.Is(cs::kErrGroupNotFound)) return {404, e.Text()};
  if (e.Is(cs::kErrScenarioExists) || e.Is(cs::kErrGroupAlreadyExists) ||
      e.Is(context::workflow::kErrAlreadyRunning)) {
    return {409, e.Text()};
  }
  if (e.Is(cs::kErrScenarioRunning) || e.Is(cs::kErrGroupNotEmpty) ||
      e.Is(cs::kErrGroupNameInvalid) || e.Is(cs::kErrValidation) ||
      e.Is(cs::kErrRenameNameRequired)) {
    return {400, e.Text()};
  }
  if (e.Is(cs::kErrNotImplemented)) return {501, e.Text()};
  return {500, "internal error"};
}

std::optional<std::string> Handler::DeployFailure(const api::CallContext& ctx,
                                                  const models::ScenarioDto& saved) {
  auto st = service_->DeployIfValidated(Ctx(ctx), saved);
  if (st) return std::nullopt;
  log_.Error("deploy scenario", {log::Err(st.error())});
  return st.error().Text();
}

api::Reply<api::GetScenariosResponseObject> Handler::GetScenarios(
    const api::CallContext& ctx, api::GetScenariosRequestObject r) {
  const auto& p = r.params;
  auto group = QueryID(p.group_id, "groupId");
  if (!group) return api::GetScenarios400JSONResponse(group.error().Text());
  auto got = service_->GetScenarios(Ctx(ctx), *group, NotEmpty(p.search), p.page, p.per_page,
                                    Flag(p.only_favorites));
  if (!got) {
    log_.Error("get scenarios", {log::Err(got.error())});
    return api::GetScenarios500JSONResponse("internal error");
  }
  return api::GetScenarios200JSONResponse(std::move(*got));
}

api::Reply<api::UpdateScenarioResponseObject> Handler::UpdateScenario(
    const api::CallContext& ctx, api::UpdateScenarioRequestObject r) {
  const bool force = Flag(r.params.force).value_or(false);
  if (!r.body) return api::UpdateScenario400JSONResponse("invalid body");
  auto got = service_->UpdateScenario(Ctx(ctx), *r.body, force);
  if (!got)
    return Refused<api::UpdateScenario4XXJSONResponse, api::UpdateScenario5XXJSONResponse>(
        got.error());
  if (auto failed = DeployFailure(ctx, *got)) {
    return api::UpdateScenario5XXJSONResponse(502, std::move(*failed));
  }
  return api::UpdateScenario200JSONResponse(std::move(*got));
}

api::Reply<api::GetGroupsResponseObject> Handler::GetGroups(const api::CallContext& ctx,
                                                            api::GetGroupsRequestObject) {
  auto got = service_->GetScenarioGroups(Ctx(ctx));
  if (!got) {
    log_.Error("get scenario groups", {log::Err(got.error())});
    return api::GetGroups500JSONResponse("internal error");
  }
  return api::GetGroups200JSONResponse(std::move(*got));
}

api::Reply<api::CreateGroupResponseObject> Handler::CreateGroup(const api::CallContext& ctx,
                                                                api::CreateGroupRequestObject r) {
  auto got = service_->CreateScenarioGroup(Ctx(ctx), r.group_name);
  if (!got)
    return Refused<api::CreateGroup4XXJSONResponse, api::CreateGroup5XXJSONResponse>(got.error());
  return api::CreateGroup200JSONResponse(std::move(*got));
}

api::Reply<api::RenameGroupResponseObject> Handler::RenameGroup(const api::CallContext& ctx,
                                                                api::RenameGroupRequestObject r) {
  if (r.params.group_name.empty()) {
    return api::RenameGroup400JSONResponse("groupName is required");
  }
  auto got = service_->RenameScenarioGroup(Ctx(ctx), r.id, r.params.group_name);
  if (!got)
    return Refused<api::RenameGroup4XXJSONResponse, api::RenameGroup5XXJSONResponse>(got.error());
  return api::RenameGroup200JSONResponse(std::move(*got));
}

api::Reply<api::DeleteGroupResponseObject> Handler::DeleteGroup(const api::CallContext& ctx,
                                                                api::DeleteGroupRequestObject r) {
  auto st = service_->DeleteScenarioGroup(Ctx(ctx), r.id, Flag(r.params.force));
  if (!st)
    return Refused<api::DeleteGroup4XXJSONResponse, api::DeleteGroup5XXJSONResponse>(st.error());
  return std::shared_ptr<const api::DeleteGroupResponseObject>(std::make_shared<EmptyText>());
}

api::Reply<api::CopyScenarioResponseObject> Handler::CopyScenario(
    const api::CallContext& ctx, api::CopyScenarioRequestObject r) {
  auto got = service_->CopyScenario(Ctx(ctx), r.id);
  if (!got)
    return Refused<api::CopyScenario4XXJSONResponse, api::CopyScenario5XXJSONResponse>(got.error());
  if (auto failed = DeployFailure(ctx, *got)) {
    return api::CopyScenario5XXJSONResponse(502, std::move(*failed));
  }
  return api::CopyScenario200JSONResponse(std::move(*got));
}

api::Reply<api::LaunchScenarioResponseObject> Handler::LaunchScenario(
    const api::CallContext& ctx, api::LaunchScenarioRequestObject r) {
  auto st = service_->LaunchScenario(Ctx(ctx), r.id);
  if (!st)
    return Refused<api::LaunchScenario4XXJSONResponse, api::LaunchScenario5XXJSONResponse>(
        st.error());
  return api::LaunchScenario200Response();
}

api::Reply<api::StopScenarioResponseObject> Handler::StopScenario(
    const api::CallContext& ctx, api::StopScenarioRequestObject r) {
  auto st = service_->StopScenario(Ctx(ctx), r.id);
  if (!st)
    return Refused<api::StopScenario4XXJSONResponse, api::StopScenario5XXJSONResponse>(st.error());
  return api::StopScenario200Response();
}

api::Reply<api::ShareScenarioResponseObject> Handler::ShareScenario(
    const api::CallContext& ctx, api::ShareScenarioRequestObject r) {
  if (r.params.share_resources.empty()) {
    return api::ShareScenario400JSONResponse("shareResources is required");
  }
  if (!r.body) return api::ShareScenario400JSONResponse("invalid body");
  auto st = service_->ShareScenario(Ctx(ctx), r.id);
  return Refused<api::ShareScenario4XXJSONResponse, api::ShareScenario5XXJSONResponse>(
      st ? cs::kErrNotImplemented : st.error());
}

api::Reply<api::ImportScenarioResponseObject> Handler::ImportScenario(
    const api::CallContext& ctx, api::ImportScenarioRequestObject r) {
  const std::string name(text::TrimSpace(r.scenario_name));
  if (!r.body) return api::ImportScenario400JSONResponse("invalid body");
  auto got = service_->ImportScenario(Ctx(ctx), name, *r.body);
  if (!got)
    return Refused<api::ImportScenario4XXJSONResponse, api::ImportScenario5XXJSONResponse>(
        got.error());
  return api::ImportScenario200JSONResponse(std::move(*got));
}

api::Reply<api::MoveScenarioResponseObject> Handler::MoveScenario(
    const api::CallContext& ctx, api::MoveScenarioRequestObject r) {
  auto got = service_->MoveScenario(Ctx(ctx), r.scenario_id, r.group_id);
  if (!got)
    return Refused<api::MoveScenario4XXJSONResponse, api::MoveScenario5XXJSONResponse>(got.error());
  if (auto failed = DeployFailure(ctx, *got)) {
    return api::MoveScenario5XXJSONResponse(502, std::move(*failed));
  }
  return api::MoveScenario200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenarioResponseObject> Handler::GetScenario(const api::CallContext& ctx,
                                                                api::GetScenarioRequestObject r) {
  auto got = service_->GetScenario(Ctx(ctx), r.id);
  if (!got)
    return Refused<api::GetScenario4XXJSONResponse, api::GetScenario5XXJSONResponse>(got.error());
  return api::GetScenario200JSONResponse(std::move(*got));
}

api::Reply<api::RenameScenarioResponseObject> Handler::RenameScenario(
    const api::CallContext& ctx, api::RenameScenarioRequestObject r) {
  const auto& p = r.params;
  if (p.scenario_name.empty()) {
    return api::RenameScenario400JSONResponse("scenarioName is required");
  }
  auto group = QueryID(p.group_id, "groupId");
  if (!group) return api::RenameScenario400JSONResponse(group.error().Text());
  auto got = service_->RenameScenario(Ctx(ctx), r.id, p.scenario_name, NotEmpty(p.timeout), *group);
  if (!got)
    return Refused<api::RenameScenario4XXJSONResponse, api::RenameScenario5XXJSONResponse>(
        got.error());
  if (auto failed = DeployFailure(ctx, *got)) {
    return api::RenameScenario5XXJSONResponse(502, std::move(*failed));
  }
  return api::RenameScenario200JSONResponse(std::move(*got));
}

api::Reply<api::DeleteScenarioResponseObject> Handler::DeleteScenario(
    const api::CallContext& ctx, api::DeleteScenarioRequestObject r) {
  auto st = service_->DeleteScenario(Ctx(ctx), r.id);
  if (!st)
    return Refused<api::DeleteScenario4XXJSONResponse, api::DeleteScenario5XXJSONResponse>(
        st.error());
  return std::shared_ptr<const api::DeleteScenarioResponseObject>(std::make_shared<EmptyText>());
}

api::Reply<api::AddScenarioResponseObject> Handler::AddScenario(const api::CallContext& ctx,
                                                                api::AddScenarioRequestObject r) {
  const std::string name(text::TrimSpace(r.scenario_name));
  if (name.empty()) return api::AddScenario400JSONResponse("scenarioName is required");
  auto group = QueryID(r.params.group_id, "groupId");
  if (!group) return api::AddScenario400JSONResponse(group.error().Text());
  auto got = service_->AddScenario(Ctx(ctx), name, *group, NotEmpty(r.params.timeout));
  if (!got)
    return Refused<api::AddScenario4XXJSONResponse, api::AddScenario5XXJSONResponse>(got.error());
  return api::AddScenario200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenariosMonitoringResponseObject> Handler::GetScenariosMonitoring(
    const api::CallContext& ctx, api::GetScenariosMonitoringRequestObject r) {
  const auto& p = r.params;
  auto got = service_->GetScenariosMonitoring(Ctx(ctx), p.page, p.per_page, EnumText(p.sort_by),
                                              EnumText(p.sort_order));
  if (!got) return api::GetScenariosMonitoring500JSONResponse("internal error");
  return api::GetScenariosMonitoring200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenarioMonitoringResponseObject> Handler::GetScenarioMonitoring(
    const api::CallContext&, api::GetScenarioMonitoringRequestObject r) {
  return api::GetScenarioMonitoring200JSONResponse(service_->GetScenarioMonitoring(r.scenario_id));
}

}  // namespace vorn::core::handler::scenarios
