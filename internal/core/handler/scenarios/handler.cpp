#include "internal/core/handler/scenarios/handler.hpp"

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

// A failure answered {"error": text} with its status.
struct ScenarioRefusal final : api::AddScenarioResponseObject,
                               api::CopyScenarioResponseObject,
                               api::CreateGroupResponseObject,
                               api::DeleteGroupResponseObject,
                               api::DeleteScenarioResponseObject,
                               api::GetScenarioResponseObject,
                               api::ImportScenarioResponseObject,
                               api::LaunchScenarioResponseObject,
                               api::MoveScenarioResponseObject,
                               api::RenameGroupResponseObject,
                               api::RenameScenarioResponseObject,
                               api::ShareScenarioResponseObject,
                               api::StopScenarioResponseObject,
                               api::UpdateScenarioResponseObject {
  ScenarioRefusal(int s, std::string t) : status(s), text(std::move(t)) {}
  int status;
  std::string text;

  Status Write(http::Context& w) const { return api::WriteErrorAnswer(w, status, text); }
  Status VisitAddScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitCopyScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitCreateGroupResponse(http::Context& w) const override { return Write(w); }
  Status VisitDeleteGroupResponse(http::Context& w) const override { return Write(w); }
  Status VisitDeleteScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitGetScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitImportScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitLaunchScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitMoveScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitRenameGroupResponse(http::Context& w) const override { return Write(w); }
  Status VisitRenameScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitShareScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitStopScenarioResponse(http::Context& w) const override { return Write(w); }
  Status VisitUpdateScenarioResponse(http::Context& w) const override { return Write(w); }
};

// A service error of operation R, answered by the area's error table.
template <class R>
api::Reply<R> Refused(const Error& e) {
  HttpAnswer a = ScenarioHTTPError(e);
  return std::shared_ptr<const R>(std::make_shared<const ScenarioRefusal>(a.status, a.text));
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
  if (e.Is(cs::kErrScenarioExists) || e.Is(cs::kErrGroupAlreadyExists)) return {409, e.Text()};
  if (e.Is(cs::kErrScenarioRunning) || e.Is(cs::kErrGroupNotEmpty) ||
      e.Is(cs::kErrGroupNameInvalid) || e.Is(cs::kErrValidation) ||
      e.Is(cs::kErrRenameNameRequired)) {
    return {400, e.Text()};
  }
  if (e.Is(cs::kErrNotImplemented)) return {501, e.Text()};
  return {500, "internal error"};
}

template <class R, class Ok>
api::Reply<R> Handler::DeployAndAnswer(const api::CallContext& ctx,
                                       const models::ScenarioDto& saved) {
  if (auto st = service_->DeployIfValidated(Ctx(ctx), saved); !st) {
    log_.Error("deploy scenario", {log::Err(st.error())});
    return std::shared_ptr<const R>(
        std::make_shared<const ScenarioRefusal>(502, st.error().Text()));
  }
  return Ok(saved);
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
  if (!got) return Refused<api::UpdateScenarioResponseObject>(got.error());
  return DeployAndAnswer<api::UpdateScenarioResponseObject, api::UpdateScenario200JSONResponse>(
      ctx, *got);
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
  if (!got) return Refused<api::CreateGroupResponseObject>(got.error());
  return api::CreateGroup200JSONResponse(std::move(*got));
}

api::Reply<api::RenameGroupResponseObject> Handler::RenameGroup(const api::CallContext& ctx,
                                                                api::RenameGroupRequestObject r) {
  if (r.params.group_name.empty()) {
    return api::RenameGroup400JSONResponse("groupName is required");
  }
  auto got = service_->RenameScenarioGroup(Ctx(ctx), r.id, r.params.group_name);
  if (!got) return Refused<api::RenameGroupResponseObject>(got.error());
  return api::RenameGroup200JSONResponse(std::move(*got));
}

api::Reply<api::DeleteGroupResponseObject> Handler::DeleteGroup(const api::CallContext& ctx,
                                                                api::DeleteGroupRequestObject r) {
  auto st = service_->DeleteScenarioGroup(Ctx(ctx), r.id, Flag(r.params.force));
  if (!st) return Refused<api::DeleteGroupResponseObject>(st.error());
  return std::shared_ptr<const api::DeleteGroupResponseObject>(std::make_shared<EmptyText>());
}

api::Reply<api::CopyScenarioResponseObject> Handler::CopyScenario(
    const api::CallContext& ctx, api::CopyScenarioRequestObject r) {
  auto got = service_->CopyScenario(Ctx(ctx), r.id);
  if (!got) return Refused<api::CopyScenarioResponseObject>(got.error());
  return DeployAndAnswer<api::CopyScenarioResponseObject, api::CopyScenario200JSONResponse>(ctx,
                                                                                            *got);
}

api::Reply<api::LaunchScenarioResponseObject> Handler::LaunchScenario(
    const api::CallContext& ctx, api::LaunchScenarioRequestObject r) {
  auto st = service_->LaunchScenario(Ctx(ctx), r.id);
  if (!st) return Refused<api::LaunchScenarioResponseObject>(st.error());
  return api::LaunchScenario200Response();
}

api::Reply<api::StopScenarioResponseObject> Handler::StopScenario(
    const api::CallContext& ctx, api::StopScenarioRequestObject r) {
  auto st = service_->StopScenario(Ctx(ctx), r.id);
  if (!st) return Refused<api::StopScenarioResponseObject>(st.error());
  return api::StopScenario200Response();
}

api::Reply<api::ShareScenarioResponseObject> Handler::ShareScenario(
    const api::CallContext& ctx, api::ShareScenarioRequestObject r) {
  if (r.params.share_resources.empty()) {
    return api::ShareScenario400JSONResponse("shareResources is required");
  }
  if (!r.body) return api::ShareScenario400JSONResponse("invalid body");
  auto st = service_->ShareScenario(Ctx(ctx), r.id);
  return Refused<api::ShareScenarioResponseObject>(st ? cs::kErrNotImplemented : st.error());
}

api::Reply<api::ImportScenarioResponseObject> Handler::ImportScenario(
    const api::CallContext& ctx, api::ImportScenarioRequestObject r) {
  const std::string name(text::TrimSpace(r.scenario_name));
  if (!r.body) return api::ImportScenario400JSONResponse("invalid body");
  auto got = service_->ImportScenario(Ctx(ctx), name, *r.body);
  if (!got) return Refused<api::ImportScenarioResponseObject>(got.error());
  return api::ImportScenario200JSONResponse(std::move(*got));
}

api::Reply<api::MoveScenarioResponseObject> Handler::MoveScenario(
    const api::CallContext& ctx, api::MoveScenarioRequestObject r) {
  auto got = service_->MoveScenario(Ctx(ctx), r.scenario_id, r.group_id);
  if (!got) return Refused<api::MoveScenarioResponseObject>(got.error());
  return DeployAndAnswer<api::MoveScenarioResponseObject, api::MoveScenario200JSONResponse>(ctx,
                                                                                            *got);
}

api::Reply<api::GetScenarioResponseObject> Handler::GetScenario(const api::CallContext& ctx,
                                                                api::GetScenarioRequestObject r) {
  auto got = service_->GetScenario(Ctx(ctx), r.id);
  if (!got) return Refused<api::GetScenarioResponseObject>(got.error());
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
  if (!got) return Refused<api::RenameScenarioResponseObject>(got.error());
  return DeployAndAnswer<api::RenameScenarioResponseObject, api::RenameScenario200JSONResponse>(
      ctx, *got);
}

api::Reply<api::DeleteScenarioResponseObject> Handler::DeleteScenario(
    const api::CallContext& ctx, api::DeleteScenarioRequestObject r) {
  auto st = service_->DeleteScenario(Ctx(ctx), r.id);
  if (!st) return Refused<api::DeleteScenarioResponseObject>(st.error());
  return std::shared_ptr<const api::DeleteScenarioResponseObject>(std::make_shared<EmptyText>());
}

api::Reply<api::AddScenarioResponseObject> Handler::AddScenario(const api::CallContext& ctx,
                                                                api::AddScenarioRequestObject r) {
  const std::string name(text::TrimSpace(r.scenario_name));
  if (name.empty()) return api::AddScenario400JSONResponse("scenarioName is required");
  auto group = QueryID(r.params.group_id, "groupId");
  if (!group) return api::AddScenario400JSONResponse(group.error().Text());
  auto got = service_->AddScenario(Ctx(ctx), name, *group, NotEmpty(r.params.timeout));
  if (!got) return Refused<api::AddScenarioResponseObject>(got.error());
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
