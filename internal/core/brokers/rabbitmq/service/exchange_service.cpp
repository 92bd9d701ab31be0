#include "internal/core/brokers/rabbitmq/service/exchange_service.hpp"

#include "internal/core/service/simple_lower.hpp"

namespace vorn::rabbitmq {
namespace {

models::RabbitExchangeDto ExchangeToDto(const client::RabbitExchange& e) {
  models::RabbitExchangeDto d;
  d.name = e.name;
  d.type = e.type;
  d.durable = e.durable;
  d.auto_delete = e.auto_delete;
  d.internal = e.internal;
  d.user = e.user;
  return d;
}

bool Given(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

Result<models::RabbitExchangesResponseDto> ExchangeService::GetAll(const CallContext& ctx,
                                                                   std::string_view broker,
                                                                   const ListQuery& q) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  auto all = brokers_->Api().GetAllExchanges(ctx.StopToken(), ManagementURL(*b), VhostOf(*b),
                                             b->username, b->password);
  if (!all) return FailWrap("get exchanges", all.error());
  const std::string search = Given(q.search) ? core::SimpleLower(*q.search) : std::string();
  const std::string type = Given(q.type) ? core::SimpleLower(*q.type) : std::string();
  std::vector<models::RabbitExchangeDto> rows;
  for (const auto& e : *all) {
    if (!search.empty() && core::SimpleLower(e.name).find(search) == std::string::npos) continue;
    if (!type.empty() && core::SimpleLower(e.type) != type) continue;
    if (q.internal && e.internal != *q.internal) continue;
    if (q.durable && e.durable != *q.durable) continue;
    if (q.auto_delete && e.auto_delete != *q.auto_delete) continue;
    rows.push_back(ExchangeToDto(e));
  }
  models::RabbitExchangesResponseDto out;
  int64_t pages = 0;
  out.exchanges = FavoritesFirstPage(
      favorites_.get(), ctx, std::move(rows), broker, q.only_favorites.value_or(false),
      "failed to get favorites for exchanges", brokers_->Logger(), q.page, q.per_page, pages);
  out.page_count = pages;
  return out;
}

Result<models::RabbitExchangeDto> ExchangeService::GetReview(std::stop_token stop,
                                                             std::string_view broker,
                                                             std::string_view exchange) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto e, brokers_->Api().GetExchange(stop, ManagementURL(*b), VhostOf(*b),
                                                            exchange, b->username, b->password));
  return ExchangeToDto(e);
}

Result<json::Value> ExchangeService::GetConfig(std::stop_token stop, std::string_view broker,
                                               std::string_view exchange) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto e, brokers_->Api().GetExchange(stop, ManagementURL(*b), VhostOf(*b),
                                                            exchange, b->username, b->password));
  json::Value c = json::Value::MakeObject();
  c.Set("name", json::Value::String(e.name));
  c.Set("type", json::Value::String(e.type));
  c.Set("durable", json::Value::Bool(e.durable));
  c.Set("internal", json::Value::Bool(e.internal));
  c.Set("autoDelete", json::Value::Bool(e.auto_delete));
  const json::Value* alt = e.GetArgument("alternate-exchange");
  c.Set("alternate-exchange", alt != nullptr ? *alt : json::Value());
  return c;
}

Result<std::vector<models::RabbitExchangeBindingDto>> ExchangeService::GetBindings(
    std::stop_token stop, std::string_view broker, std::string_view exchange,
    std::string_view binding_type, const BindingFilter& f) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const auto& api = brokers_->Api();
  auto list = binding_type == "SOURCE"
                  ? api.GetExchangeSourceBindings(stop, ManagementURL(*b), VhostOf(*b), exchange,
                                                  b->username, b->password)
                  : api.GetExchangeDestinationBindings(stop, ManagementURL(*b), VhostOf(*b),
                                                       exchange, b->username, b->password);
  if (!list) return Fail(list.error());
  const std::string type = Given(f.type) ? core::SimpleLower(*f.type) : std::string();
  std::vector<models::RabbitExchangeBindingDto> out;
  for (const auto& x : *list) {
    if (Given(f.source) && x.source.find(*f.source) == std::string::npos) continue;
    if (Given(f.destination) && x.destination.find(*f.destination) == std::string::npos) continue;
    if (!type.empty() && core::SimpleLower(x.destination_type) != type) continue;
    models::RabbitExchangeBindingDto d;
    d.source = x.source;
    d.destination = x.destination;
    d.destination_type = x.destination_type;
    d.routing_key = x.routing_key;
    d.properties_key = x.properties_key;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<models::RabbitExchangeBindingDto>> ExchangeService::GetAllBindings(
    std::stop_token stop, std::string_view broker, std::string_view exchange,
    const BindingFilter& f) const {
  VORN_ASSIGN_OR_RETURN(auto out, GetBindings(stop, broker, exchange, "SOURCE", f));
  VORN_ASSIGN_OR_RETURN(auto dest, GetBindings(stop, broker, exchange, "DESTINATION", f));
  for (auto& d : dest) out.push_back(std::move(d));
  return out;
}

Status ExchangeService::CreateExchange(std::stop_token stop, std::string_view broker,
                                       std::string_view exchange, std::string_view type,
                                       const CreateFlags& flags) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  client::DeclareExchangeRequest r;
  r.type = core::SimpleLower(type);
  r.durable = flags.durable.value_or(true);
  r.auto_delete = flags.auto_delete.value_or(false);
  r.internal = flags.internal.value_or(false);
  if (Given(flags.alternate_exchange)) {
    r.arguments =
        client::Arguments{{"alternate-exchange", json::Value::String(*flags.alternate_exchange)}};
  }
  return brokers_->Api().DeclareExchange(stop, ManagementURL(*b), VhostOf(*b), exchange,
                                         b->username, b->password, r);
}

Status ExchangeService::DeleteExchange(std::stop_token stop, std::string_view broker,
                                       std::string_view exchange,
                                       std::optional<bool> if_unused) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  return brokers_->Api().DeleteExchange(stop, ManagementURL(*b), VhostOf(*b), exchange, b->username,
                                        b->password, if_unused.value_or(false));
}

}  // namespace vorn::rabbitmq
