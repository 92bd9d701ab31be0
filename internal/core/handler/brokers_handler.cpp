#include "internal/core/handler/brokers_handler.hpp"

#include <cctype>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/service/brokers/service.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/strict.hpp"
#include "pkg/models/brokers.gen.hpp"

namespace vorn::core::handler {
namespace {

// A JSON object of text members, written in the order given (callers give them sorted by key).
std::string TextObject(std::initializer_list<std::pair<std::string_view, std::string_view>> m) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [k, v] : m) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  return w.Take();
}

BrokersHandler::Written Answer(
    int status, std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  return {status, TextObject(members)};
}

Status Answer(http::Context& c, int status,
              std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  return c.JSON(status, TextObject(members));
}

BrokersHandler::Written NameTaken() {
  return Answer(
      409, {{"code", "CLUSTER_ALREADY_EXIST"}, {"error", "broker with this name already exists"}});
}

BrokersHandler::Written NotFound() {
  return Answer(404, {{"code", "CLUSTER_NOT_FOUND"}, {"error", "broker not found"}});
}

// A change of a broker whose stored row cannot be read (it may only be deleted).
BrokersHandler::Written Unreadable(const Error& e) {
  return Answer(409, {{"code", "CLUSTER_UNREADABLE"}, {"error", e.Text()}});
}

// The answers of a change by id, each written as the area's routes write theirs.
struct EnableAnswer final : api::EnableBrokerByIdResponseObject {
  explicit EnableAnswer(BrokersHandler::Written w) : written(std::move(w)) {}
  BrokersHandler::Written written;
  Status VisitEnableBrokerByIdResponse(http::Context& w) const override { return written.Write(w); }
};
struct DisableAnswer final : api::DisableBrokerByIdResponseObject {
  explicit DisableAnswer(BrokersHandler::Written w) : written(std::move(w)) {}
  BrokersHandler::Written written;
  Status VisitDisableBrokerByIdResponse(http::Context& w) const override {
    return written.Write(w);
  }
};
struct DeleteAnswer final : api::DeleteBrokerByIdResponseObject {
  explicit DeleteAnswer(BrokersHandler::Written w) : written(std::move(w)) {}
  BrokersHandler::Written written;
  Status VisitDeleteBrokerByIdResponse(http::Context& w) const override { return written.Write(w); }
};

bool ForceFlag(const http::Context& c) { return c.QueryParam("force") == std::string("true"); }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A broker's full record as the management answers carry it: its secrets masked. A broker whose
// row cannot be read has its id, name, kind and the reason as its last error.
Result<std::string> MaskedRecord(const mapper::BrokerMapper& mapper, const model::Broker& broker) {
  if (broker.unreadable) {
    models::BrokerDto dto;
    dto.id = broker.id;
    dto.name = broker.name;
    dto.type = models::BrokerType(broker.type);
    dto.enabled = broker.enabled;
    dto.verified = false;
    dto.last_error = *broker.unreadable;
    json::Writer w;
    VORN_TRY(models::ToJson(w, dto));
    return w.Take();
  }
  auto dto = mapper.MapEntityToDTO(mapper::MaskSecrets(broker));
  if (!dto) return Fail(dto.error());
  return brokers::MarshalBrokerDTO(**dto);
}

// The management listing: written here, since each record carries its kind's own members.
struct ManagementBrokersPage final : api::GetManagementBrokersResponseObject {
  std::string body;
  Status VisitGetManagementBrokersResponse(http::Context& w) const override {
    return w.JSON(200, body);
  }
};

// The request's cancellation.
std::stop_token RequestContext(const http::Context& c) { return api::CallContextOf(c).stop; }

}  // namespace

BrokersHandler::BrokersHandler(brokers::Service* brokers, brokers::StatisticService* statistics,
                               Auditor* auditor, const mapper::BrokerMapper* mapper,
                               log::Logger* logger)
    : brokers_(brokers),
      statistics_(statistics),
      auditor_(auditor),
      mapper_(mapper),
      logger_(logger) {}

log::Logger& BrokersHandler::Log() const { return logger_ ? *logger_ : log::L(); }

void BrokersHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "broker management", served, "/core/brokers/management");
  g.POST("AddBroker", "", [this](http::Context& c) { return AddBroker(c); });
  g.PUT("UpdateBroker", "", [this](http::Context& c) { return UpdateBroker(c); });
}

void BrokersHandler::Audit(std::string_view sub_type, model::StringMap args) {
  if (auditor_) auditor_->DoAudit(sub_type, args);
}

Status BrokersHandler::Written::Write(http::Context& c) const { return c.JSON(status, body); }

BrokersHandler::Written BrokersHandler::Changed(std::stop_token stop, int status,
                                                const model::Broker& broker,
                                                std::string_view sub_type,
                                                std::string_view map_failure_log) {
  Result<std::string> body = MaskedRecord(*mapper_, broker);
  if (!body) {
    if (!map_failure_log.empty()) Log().Error(map_failure_log, {log::Err(body.error())});
    return Answer(500, {{"error", "failed to serialize response"}});
  }
  if (statistics_) statistics_->RefreshStatistics(stop);
  Audit(sub_type, {{"brokerName", broker.name}});
  return {status, std::move(*body)};
}

api::Reply<api::GetBrokersResponseObject> BrokersHandler::GetBrokers(const api::CallContext&,
                                                                     api::GetBrokersRequestObject) {
  std::vector<models::BrokerStatistic> all;
  if (statistics_) all = statistics_->GetStatistics();
  return api::GetBrokers200JSONResponse(std::move(all));
}

Status BrokersHandler::AddBroker(http::Context& c) {
  bool force = ForceFlag(c);
  auto dto = brokers::UnmarshalBrokerDTO(c.Req().body);
  if (!dto) {
    return Answer(c, 400, {{"error", "invalid request body"}, {"message", dto.error().Text()}});
  }
  if ((*dto)->GetName().empty()) return Answer(c, 400, {{"error", "name is required"}});
  auto saved = brokers_->AddBroker(RequestContext(c), **dto, force);
  if (!saved) {
    if (saved.error().Is(brokers::kErrBrokerAlreadyExists)) return NameTaken().Write(c);
    Log().Error("failed to add broker", {log::Err(saved.error())});
    return Answer(c, 500, {{"error", "failed to add broker"}, {"message", saved.error().Text()}});
  }
  return Changed(RequestContext(c), 201, *saved, kAuditCreateBroker, "failed to map broker to DTO")
      .Write(c);
}

Status BrokersHandler::UpdateBroker(http::Context& c) {
  bool force = ForceFlag(c);
  auto dto = brokers::UnmarshalBrokerDTO(c.Req().body);
  if (!dto) {
    return Answer(c, 400, {{"error", "invalid request body"}, {"message", dto.error().Text()}});
  }
  if (!(*dto)->GetID()) return Answer(c, 400, {{"error", "id is required"}});
  auto saved = brokers_->UpdateBroker(RequestContext(c), **dto, force);
  if (!saved) {
    if (saved.error().Is(brokers::kErrBrokerNotFound)) return NotFound().Write(c);
    if (saved.error().Is(brokers::kErrBrokerUnreadable)) return Unreadable(saved.error()).Write(c);
    if (saved.error().Is(brokers::kErrBrokerAlreadyExists)) return NameTaken().Write(c);
    if (saved.error().Is(brokers::kErrBrokerTypeMismatch)) {
      return Answer(
          c, 400, {{"code", "BROKER_TYPES_NOT_MATCH"}, {"error", "broker type cannot be changed"}});
    }
    return Answer(c, 500,
                  {{"error", "failed to update broker"}, {"message", saved.error().Text()}});
  }
  return Changed(RequestContext(c), 200, *saved, kAuditUpdateBroker, "failed to map broker to DTO")
      .Write(c);
}

BrokersHandler::Written BrokersHandler::Toggled(std::stop_token stop, int64_t id, bool enable) {
  auto saved = enable ? brokers_->EnableBroker(stop, id) : brokers_->DisableBroker(stop, id);
  if (!saved) {
    if (saved.error().Is(brokers::kErrBrokerNotFound)) return NotFound();
    if (saved.error().Is(brokers::kErrBrokerUnreadable)) return Unreadable(saved.error());
    if (enable && saved.error().Is(brokers::kErrBrokerAlreadyEnabled)) {
      return Answer(409,
                    {{"code", "CLUSTER_ALREADY_ENABLED"}, {"error", "broker is already enabled"}});
    }
    if (!enable && saved.error().Is(brokers::kErrBrokerAlreadyDisabled)) {
      return Answer(
          409, {{"code", "CLUSTER_ALREADY_DISABLED"}, {"error", "broker is already disabled"}});
    }
    return Answer(500, {{"error", enable ? "failed to enable broker" : "failed to disable broker"},
                        {"message", saved.error().Text()}});
  }
  return Changed(stop, 200, *saved, enable ? kAuditEnableBroker : kAuditDisableBroker, "");
}

api::Reply<api::EnableBrokerByIdResponseObject> BrokersHandler::EnableBrokerById(
    const api::CallContext& ctx, api::EnableBrokerByIdRequestObject request) {
  return EnableAnswer(Toggled(ctx.stop, request.id, true));
}

api::Reply<api::DisableBrokerByIdResponseObject> BrokersHandler::DisableBrokerById(
    const api::CallContext& ctx, api::DisableBrokerByIdRequestObject request) {
  return DisableAnswer(Toggled(ctx.stop, request.id, false));
}

api::Reply<api::DeleteBrokerByIdResponseObject> BrokersHandler::DeleteBrokerById(
    const api::CallContext& ctx, api::DeleteBrokerByIdRequestObject request) {
  auto name = brokers_->DeleteBroker(ctx.stop, request.id);
  if (!name) {
    if (name.error().Is(brokers::kErrBrokerNotFound)) return DeleteAnswer(NotFound());
    return DeleteAnswer(
        Answer(500, {{"error", "failed to delete broker"}, {"message", name.error().Text()}}));
  }
  if (statistics_) statistics_->RefreshStatistics(ctx.stop);
  Audit(kAuditDeleteBroker, {{"brokerName", *name}});
  return DeleteAnswer(Answer(200, {{"message", "broker deleted successfully"}, {"name", *name}}));
}

api::Reply<api::GetManagementBrokersResponseObject> BrokersHandler::GetManagementBrokers(
    const api::CallContext&, api::GetManagementBrokersRequestObject request) {
  const api::GetManagementBrokersParams& params = request.params;
  if (!brokers_) return Fail(http::HttpError(500, "brokers service is not configured"));
  std::optional<std::string> type;
  if (params.type) type = params.type->str();
  auto all = brokers_->GetBrokersFiltered(params.search.value_or(""), type);
  if (!all) {
    Log().Error("failed to get brokers", {log::Err(all.error())});
    return Fail(http::HttpError(500, "failed to get brokers"));
  }

  int64_t page_count = 1;
  std::vector<model::Broker> cut;
  if (params.per_page && *params.per_page > 0) {
    uint64_t per = static_cast<uint64_t>(*params.per_page);
    uint64_t n = all->size();
    uint64_t number = params.page && *params.page > 0 ? static_cast<uint64_t>(*params.page) : 1;
    uint64_t pages = (n + per - 1) / per;
    page_count = static_cast<int64_t>(pages < 1 ? 1 : pages);
    // A page that starts at or beyond the end is empty (the product never overflows here).
    if (number - 1 < pages) {
      uint64_t start = (number - 1) * per;
      uint64_t end = std::min(n, start + per);
      cut.assign(std::make_move_iterator(all->begin() + static_cast<std::ptrdiff_t>(start)),
                 std::make_move_iterator(all->begin() + static_cast<std::ptrdiff_t>(end)));
    }
  } else {
    cut = std::move(*all);
  }

  // Each broker's full record, its secrets masked as in the answers to a change.
  json::Writer w;
  w.BeginObject();
  w.Key("brokers");
  w.BeginArray();
  for (const model::Broker& broker : cut) {
    Result<std::string> text = MaskedRecord(*mapper_, broker);
    if (!text) {
      Log().Error("failed to map broker to DTO", {log::Err(text.error())});
      return Fail(http::HttpError(500, "failed to serialize response"));
    }
    w.Raw(*text);
  }
  w.EndArray();
  w.Key("pageCount");
  w.Int(page_count);
  w.EndObject();
  ManagementBrokersPage page;
  page.body = w.Take();
  return page;
}

api::Reply<api::CopyBrokerByIdResponseObject> BrokersHandler::CopyBrokerById(
    const api::CallContext& call, api::CopyBrokerByIdRequestObject request) {
  const std::stop_token& ctx = call.stop;
  const int64_t id = request.id;
  const std::string_view broker_name = request.params.broker_name;
  if (!brokers_) return Fail(http::HttpError(500, "brokers service is not configured"));
  std::string_view name = TrimSpace(broker_name);
  if (name.empty()) return Fail(http::HttpError(400, "brokerName is required"));
  auto copy = brokers_->CopyBroker(ctx, id, name, false);
  if (!copy) {
    const Error& e = copy.error();
    if (e.Is(brokers::kErrBrokerNotFound)) return Fail(http::HttpError(404, "broker not found"));
    if (e.Is(brokers::kErrBrokerUnreadable)) return Fail(http::HttpError(409, e.Text()));
    if (e.Is(brokers::kErrBrokerAlreadyExists)) {
      return Fail(http::HttpError(409, "broker with this name already exists"));
    }
    if (e.Is(brokers::kErrBrokerNameRequired)) {
      return Fail(http::HttpError(400, "brokerName is required"));
    }
    Log().Error("failed to copy broker", {log::Err(e)});
    return Fail(http::HttpError(500, e.Text()));
  }
  models::BrokerDto dto;
  dto.id = copy->id;
  dto.name = copy->name;
  dto.type = models::BrokerType(copy->type);
  dto.enabled = copy->enabled;
  dto.verified = copy->verified;
  if (copy->last_error) dto.last_error = copy->last_error;
  if (!copy->warnings.Empty()) dto.warnings = copy->warnings.Get();
  if (statistics_) statistics_->RefreshStatistics(ctx);
  Audit(kAuditCopyBroker, {{"brokerName", copy->name}, {"sourceId", std::to_string(id)}});
  return api::CopyBrokerById200JSONResponse(std::move(dto));
}

}  // namespace vorn::core::handler
