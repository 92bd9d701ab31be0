#include "internal/core/brokers/artemis/handler/routes.hpp"

#include <climits>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/service/address_service.hpp"
#include "internal/core/brokers/artemis/service/client_service.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/artemis/service/queue_service.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/service/params/message_params.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::artemis {
namespace {

// A flag of the query: exactly "true" or "1".
bool Flag(const std::optional<std::string>& v) { return v && (*v == "true" || *v == "1"); }

// A page number or size: the value when it is above zero, else `fallback`.
int64_t Positive(const std::optional<int64_t>& v, int64_t fallback) {
  return v && *v > 0 ? *v : fallback;
}

std::optional<std::string> Search(const std::optional<std::string>& v) {
  return v ? OptionalQueryValue(*v) : std::nullopt;
}

std::optional<Time> Date(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  auto t = ParseRFC3339(*v);
  if (!t) return std::nullopt;
  return *t;
}

std::optional<std::string> NotEmpty(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// A queue's settings as a JSON object of texts, or null.
json::Value ConfigValue(const std::optional<QueueConfig>& config) {
  if (!config) return json::Value();
  json::Value o = json::Value::MakeObject();
  for (const auto& [k, v] : *config) o.object().push_back({k, json::Value::String(v)});
  return o;
}

std::vector<std::string> RoutingTypes(const std::optional<std::vector<models::RoutingType>>& v) {
  std::vector<std::string> out;
  for (const auto& t : v.value_or(std::vector<models::RoutingType>{})) out.push_back(t.str());
  return out;
}

// A page of a list with the count of pages, as the answer whose list member is `list`.
template <class Resp, class T>
Result<Resp> ListOf(Result<std::vector<T>> page, std::optional<std::vector<T>> Resp::*list,
                    int64_t pages) {
  if (!page) return Fail(std::move(page).error());
  Resp d;
  d.*list = std::move(*page);
  d.page_count = pages;
  return d;
}

// One page of a whole list (the page and size of the query), as ListOf.
template <class Resp, class T, class Params>
Result<Resp> PageOf(Result<std::vector<T>> all, std::optional<std::vector<T>> Resp::*list,
                    const Params& p) {
  if (!all) return Fail(std::move(all).error());
  int64_t pages = 0;
  auto page = Paginate(std::move(*all), Positive(p.page, 1), Positive(p.per_page, 25), pages);
  return ListOf(Result<std::vector<T>>(std::move(page)), list, pages);
}

// The answer of one service call: Ok made from its value (Ok() for a step without one), or
// Internal with the failure's text, logged under `what` (with the broker when given).
template <class Ok, class Internal>
class Answer {
 public:
  template <class V>
  Answer(log::Logger& lg, std::string_view what, Result<V> r, const std::string* broker = nullptr) {
    if (r) {
      if constexpr (std::is_void_v<V>) {
        ok_.emplace();
      } else {
        ok_.emplace(std::move(*r));
      }
      return;
    }
    if (broker) {
      lg.Error(what, {log::F("broker", *broker), log::Err(r.error())});
    } else {
      lg.Error(what, {log::Err(r.error())});
    }
    error_ = r.error().Text();
  }
  template <class R>
  operator api::Reply<R>() && {  // NOLINT(google-explicit-constructor): `return Answer...;`
    if (ok_) return std::move(*ok_);
    return Internal(std::move(error_));
  }

 private:
  std::optional<Ok> ok_;
  std::string error_;
};

// The query of a message list; fails with the text answered 400 when a size bound does not read.
template <class Params>
Result<MessageQuery> MessageQueryOf(const Params& p) {
  MessageQuery q;
  q.search = Search(p.search);
  q.from_date = Date(p.from_date);
  q.to_date = Date(p.to_date);
  auto from = ParseSizeQuery(p.from_size.value_or(""));
  if (!from) return Fail("invalid fromSize");
  auto to = ParseSizeQuery(p.to_size.value_or(""));
  if (!to) return Fail("invalid toSize");
  q.from_size = *from;
  q.to_size = *to;
  if (p.durable && !p.durable->empty()) q.durable = Flag(p.durable);
  q.order_by = p.order_by && !p.order_by->str().empty() ? p.order_by->str() : "NEWEST_FIRST";
  return q;
}

// The broker operations that change a queue's state, by the operation's name.
struct StateChange {
  const char* op;
  const char* log;
};
constexpr StateChange kDisable{"disable", "failed to disable artemis queue"};
constexpr StateChange kEnable{"enable", "failed to enable artemis queue"};
constexpr StateChange kPause{"pause()", "failed to pause artemis queue"};
constexpr StateChange kResume{"resume", "failed to resume artemis queue"};

template <class Ok, class Internal, class Request>
Answer<Ok, Internal> ChangeState(log::Logger& lg, const QueueService& queues,
                                 const api::CallContext& ctx, const Request& r,
                                 const StateChange& change) {
  return Answer<Ok, Internal>(lg, change.log,
                              queues.QueueOperation(CallContext(ctx.stop), r.broker_name,
                                                    r.address_name, r.queue_name, change.op));
}

// The sessions of a broker or of one of its connections, a page of the query.
template <class Ok, class Internal, class Request>
Answer<Ok, Internal> SessionsOf(log::Logger& lg, const ClientService& clients,
                                const api::CallContext& ctx, const Request& r,
                                const std::optional<std::string>& connection) {
  return Answer<Ok, Internal>(
      lg, "failed to get artemis sessions",
      PageOf(clients.GetSessions(ctx.stop, r.broker_name, connection, Search(r.params.search)),
             &models::SessionResponseDto::sessions, r.params));
}

// The consumers of a broker, of one of its addresses or of one of its queues, a page of the query.
template <class Ok, class Internal, class Request>
Answer<Ok, Internal> ConsumersOf(log::Logger& lg, const ClientService& clients,
                                 const api::CallContext& ctx, const Request& r,
                                 const std::optional<std::string>& address,
                                 const std::optional<std::string>& queue) {
  return Answer<Ok, Internal>(
      lg, "failed to get artemis consumers",
      PageOf(clients.GetConsumers(ctx.stop, r.broker_name, address, queue, Search(r.params.search)),
             &models::ConsumersResponseDto::consumers, r.params));
}

// The producers of a broker or of one of its addresses, a page of the query.
template <class Ok, class Internal, class Request>
Answer<Ok, Internal> ProducersOf(log::Logger& lg, const ClientService& clients,
                                 const api::CallContext& ctx, const Request& r,
                                 const std::optional<std::string>& address) {
  return Answer<Ok, Internal>(
      lg, "failed to get artemis producers",
      PageOf(clients.GetProducers(ctx.stop, r.broker_name, address, Search(r.params.search)),
             &models::ProducerResponseDto::producers, r.params));
}

// The current user for the notification that ends a series of sends.
class CurrentUser : public core::utils::NotificationUserGetter {
 public:
  explicit CurrentUser(std::shared_ptr<core::service::UserProvider> users)
      : users_(std::move(users)) {}
  Result<core::model::UserEntity> GetUser() override { return users_->GetUser(); }

 private:
  std::shared_ptr<core::service::UserProvider> users_;
};

}  // namespace

Handler::Handler(std::shared_ptr<AdapterService> adapter,
                 std::shared_ptr<core::favorite::Service> favorites,
                 std::shared_ptr<core::params::Service> params, log::Logger& logger)
    : brokers_(adapter->GetBrokerService()),
      addresses_(std::make_shared<AddressService>(brokers_, favorites)),
      queues_(std::make_shared<QueueService>(brokers_, favorites)),
      clients_(std::make_shared<ClientService>(brokers_)),
      messages_(adapter->GetMessageService()),
      params_(std::move(params)),
      lg_(logger) {}

// Brokers.

api::Reply<api::GetAllBrokersResponseObject> Handler::GetAllBrokers(
    const api::CallContext&, api::GetAllBrokersRequestObject) {
  return api::GetAllBrokers200JSONResponse(brokers_->GetBrokers());
}

api::Reply<api::GetBrokerConfigResponseObject> Handler::GetBrokerConfig(
    const api::CallContext& ctx, api::GetBrokerConfigRequestObject r) {
  if (r.broker_name.empty()) return api::GetBrokerConfig400JSONResponse("brokerName is required");
  return Answer<api::GetBrokerConfig200JSONResponse, api::GetBrokerConfig500JSONResponse>(
      lg_, "failed to get broker config", brokers_->GetBrokerConfig(ctx.stop, r.broker_name),
      &r.broker_name);
}

api::Reply<api::GetBrokerConfigReviewResponseObject> Handler::GetBrokerConfigReview(
    const api::CallContext& ctx, api::GetBrokerConfigReviewRequestObject r) {
  if (r.broker_name.empty()) {
    return api::GetBrokerConfigReview400JSONResponse("brokerName is required");
  }
  return Answer<api::GetBrokerConfigReview200JSONResponse,
                api::GetBrokerConfigReview500JSONResponse>(
      lg_, "failed to get broker review", brokers_->GetBrokerReview(ctx.stop, r.broker_name),
      &r.broker_name);
}

// Addresses.

api::Reply<api::GetAllBrokerAddressesResponseObject> Handler::GetAllBrokerAddresses(
    const api::CallContext& ctx, api::GetAllBrokerAddressesRequestObject r) {
  const auto& p = r.params;
  AddressFilter f;
  f.search = Search(p.search);
  f.not_empty = Flag(p.not_empty);
  f.show_managements = Flag(p.show_managements);
  f.only_favorites = Flag(p.only_favorites);
  f.routing_types = RoutingTypes(p.routing_types);
  int64_t pages = 0;
  auto page =
      addresses_->GetBrokerAddressesPage(CallContext(ctx.stop), r.broker_name, f,
                                         Positive(p.page, 1), Positive(p.per_page, 25), pages);
  return Answer<api::GetAllBrokerAddresses200JSONResponse,
                api::GetAllBrokerAddresses500JSONResponse>(
      lg_, "failed to get artemis addresses",
      ListOf(std::move(page), &models::AddressesResponseDto::addresses, pages), &r.broker_name);
}

api::Reply<api::CreateAddressesResponseObject> Handler::CreateAddresses(
    const api::CallContext& ctx, api::CreateAddressesRequestObject r) {
  return Answer<api::CreateAddresses200Response, api::CreateAddresses500JSONResponse>(
      lg_, "failed to create artemis address",
      addresses_->CreateAddress(CallContext(ctx.stop), r.broker_name, r.address_name,
                                RoutingTypes(r.body)));
}

api::Reply<api::UpdateAddressResponseObject> Handler::UpdateAddress(
    const api::CallContext& ctx, api::UpdateAddressRequestObject r) {
  return Answer<api::UpdateAddress200Response, api::UpdateAddress500JSONResponse>(
      lg_, "failed to update artemis address",
      addresses_->UpdateAddress(CallContext(ctx.stop), r.broker_name, r.address_name,
                                RoutingTypes(r.body)));
}

api::Reply<api::PauseAddressResponseObject> Handler::PauseAddress(
    const api::CallContext& ctx, api::PauseAddressRequestObject r) {
  return Answer<api::PauseAddress200Response, api::PauseAddress500JSONResponse>(
      lg_, "failed to pause artemis address",
      addresses_->PauseAddress(CallContext(ctx.stop), r.broker_name, r.address_name));
}

api::Reply<api::ResumeAddressResponseObject> Handler::ResumeAddress(
    const api::CallContext& ctx, api::ResumeAddressRequestObject r) {
  return Answer<api::ResumeAddress200Response, api::ResumeAddress500JSONResponse>(
      lg_, "failed to resume artemis address",
      addresses_->ResumeAddress(CallContext(ctx.stop), r.broker_name, r.address_name));
}

api::Reply<api::PurgeAddressResponseObject> Handler::PurgeAddress(
    const api::CallContext& ctx, api::PurgeAddressRequestObject r) {
  return Answer<api::PurgeAddress200JSONResponse, api::PurgeAddress500JSONResponse>(
      lg_, "failed to purge artemis address",
      addresses_->PurgeAddress(CallContext(ctx.stop), r.broker_name, r.address_name));
}

api::Reply<api::DeleteAddressResponseObject> Handler::DeleteAddress(
    const api::CallContext& ctx, api::DeleteAddressRequestObject r) {
  return Answer<api::DeleteAddress200Response, api::DeleteAddress500JSONResponse>(
      lg_, "failed to delete artemis address",
      addresses_->DeleteAddress(CallContext(ctx.stop), r.broker_name, r.address_name,
                                Flag(r.params.force_delete)));
}

// Queues.

api::Reply<api::GetAllBrokerAddressQueuesResponseObject> Handler::GetAllBrokerAddressQueues(
    const api::CallContext& ctx, api::GetAllBrokerAddressQueuesRequestObject r) {
  const auto& p = r.params;
  QueueFilter f;
  f.search = Search(p.search);
  f.not_empty = Flag(p.not_empty);
  f.only_favorites = Flag(p.only_favorites);
  f.only_enabled = Flag(p.only_enabled);
  f.only_durable = Flag(p.only_durable);
  f.has_consumers = Flag(p.has_consumers);
  int64_t pages = 0;
  auto page =
      queues_->GetBrokerAddressQueuesPage(CallContext(ctx.stop), r.broker_name, r.address_name, f,
                                          Positive(p.page, 1), Positive(p.per_page, 25), pages);
  return Answer<api::GetAllBrokerAddressQueues200JSONResponse,
                api::GetAllBrokerAddressQueues500JSONResponse>(
      lg_, "failed to get artemis queues",
      ListOf(std::move(page), &models::QueueResponseDto::queues, pages));
}

api::Reply<api::GetQueueConfigurationResponseObject> Handler::GetQueueConfiguration(
    const api::CallContext& ctx, api::GetQueueConfigurationRequestObject r) {
  auto config = queues_->GetQueueConfiguration(CallContext(ctx.stop), r.broker_name, r.queue_name);
  return Answer<api::GetQueueConfiguration200JSONResponse,
                api::GetQueueConfiguration500JSONResponse>(
      lg_, "failed to get artemis queue config", config.map(ConfigValue));
}

api::Reply<api::GetQueueConfigurationReviewResponseObject> Handler::GetQueueConfigurationReview(
    const api::CallContext& ctx, api::GetQueueConfigurationReviewRequestObject r) {
  return Answer<api::GetQueueConfigurationReview200JSONResponse,
                api::GetQueueConfigurationReview500JSONResponse>(
      lg_, "failed to get artemis queue review",
      queues_->GetQueueConfigurationReview(CallContext(ctx.stop), r.broker_name, r.address_name,
                                           r.queue_name));
}

api::Reply<api::CreateQueueResponseObject> Handler::CreateQueue(const api::CallContext& ctx,
                                                                api::CreateQueueRequestObject r) {
  const auto& p = r.params;
  // An integer that is absent, does not read or (`narrow`) lies outside int takes `fallback`.
  auto int_or = [](const std::optional<int64_t>& v, int64_t fallback, bool narrow) {
    if (!v || (narrow && (*v < INT_MIN || *v > INT_MAX))) return fallback;
    return *v;
  };
  CreateQueueSettings s;
  if (p.routing_type && !p.routing_type->str().empty()) s.routing_type = p.routing_type->str();
  s.filter = p.filter.value_or("");
  s.durable = !p.durable || p.durable->empty() || Flag(p.durable);
  s.max_consumers = int_or(p.max_consumers, -1, true);
  s.purge_on_no_consumers = Flag(p.purge_on_no_consumers);
  s.exclusive = Flag(p.exclusive);
  s.group_rebalance = Flag(p.group_rebalance);
  s.group_buckets = int_or(p.group_buckets, -1, true);
  s.group_first_key = p.group_first_key.value_or("");
  s.last_value = Flag(p.last_value);
  s.last_value_key = p.last_value_key.value_or("");
  s.non_destructive = Flag(p.non_destructive);
  s.consumers_before_dispatch = int_or(p.consumers_before_dispatch, 0, true);
  s.delay_before_dispatch = int_or(p.delay_before_dispatch, -1, false);
  s.auto_delete = Flag(p.auto_delete);
  s.auto_delete_delay = int_or(p.auto_delete_delay, -1, false);
  s.auto_delete_message_count = int_or(p.auto_delete_message_count, -1, false);
  return Answer<api::CreateQueue200Response, api::CreateQueue500JSONResponse>(
      lg_, "failed to create artemis queue",
      queues_->CreateQueue(CallContext(ctx.stop), r.broker_name, r.address_name, r.queue_name, s));
}

api::Reply<api::UpdateQueueResponseObject> Handler::UpdateQueue(const api::CallContext& ctx,
                                                                api::UpdateQueueRequestObject r) {
  QueueConfig config = {
      {"brokerName", r.broker_name}, {"addressName", r.address_name}, {"queueName", r.queue_name}};
  for (const auto& [key, value] : r.body.value_or(api::UpdateQueueJSONRequestBody{})) {
    if (!value.is_string()) return api::UpdateQueue400JSONResponse("invalid request body");
    config[key] = value.text();
  }
  auto updated =
      queues_->UpdateQueue(CallContext(ctx.stop), r.broker_name, r.queue_name, std::move(config));
  return Answer<api::UpdateQueue200JSONResponse, api::UpdateQueue500JSONResponse>(
      lg_, "failed to update artemis queue", updated.map(ConfigValue));
}

api::Reply<api::DisableQueueResponseObject> Handler::DisableQueue(
    const api::CallContext& ctx, api::DisableQueueRequestObject r) {
  return ChangeState<api::DisableQueue200Response, api::DisableQueue500JSONResponse>(
      lg_, *queues_, ctx, r, kDisable);
}

api::Reply<api::EnableQueueResponseObject> Handler::EnableQueue(const api::CallContext& ctx,
                                                                api::EnableQueueRequestObject r) {
  return ChangeState<api::EnableQueue200Response, api::EnableQueue500JSONResponse>(lg_, *queues_,
                                                                                   ctx, r, kEnable);
}

api::Reply<api::PauseQueueResponseObject> Handler::PauseQueue(const api::CallContext& ctx,
                                                              api::PauseQueueRequestObject r) {
  return ChangeState<api::PauseQueue200Response, api::PauseQueue500JSONResponse>(lg_, *queues_, ctx,
                                                                                 r, kPause);
}

api::Reply<api::ResumeQueueResponseObject> Handler::ResumeQueue(const api::CallContext& ctx,
                                                                api::ResumeQueueRequestObject r) {
  return ChangeState<api::ResumeQueue200Response, api::ResumeQueue500JSONResponse>(lg_, *queues_,
                                                                                   ctx, r, kResume);
}

api::Reply<api::PurgeQueueResponseObject> Handler::PurgeQueue(const api::CallContext& ctx,
                                                              api::PurgeQueueRequestObject r) {
  return Answer<api::PurgeQueue200JSONResponse, api::PurgeQueue500JSONResponse>(
      lg_, "failed to purge artemis queue",
      queues_->PurgeQueue(CallContext(ctx.stop), r.broker_name, r.address_name, r.queue_name));
}

api::Reply<api::DeleteQueueResponseObject> Handler::DeleteQueue(const api::CallContext& ctx,
                                                                api::DeleteQueueRequestObject r) {
  return Answer<api::DeleteQueue200Response, api::DeleteQueue500JSONResponse>(
      lg_, "failed to delete artemis queue",
      queues_->DeleteQueue(CallContext(ctx.stop), r.broker_name, r.queue_name,
                           Flag(r.params.remove_consumers)));
}

// Messages.

api::Reply<api::GetMessagesResponseObject> Handler::GetMessages(const api::CallContext& ctx,
                                                                api::GetMessagesRequestObject r) {
  auto q = MessageQueryOf(r.params);
  if (!q) return api::GetMessages400JSONResponse(q.error().Text());
  if (auto depth = r.params.search_depth; depth && *depth > 0) q->search_depth = depth;
  auto list = messages_->ReadAllMessages(CallContext(ctx.stop), r.broker_name, r.address_name,
                                         r.queue_name, *q);
  return Answer<api::GetMessages200JSONResponse, api::GetMessages500JSONResponse>(
      lg_, "failed to get artemis messages",
      PageOf(std::move(list), &models::ArtemisMessagesResponseDto::messages, r.params));
}

api::Reply<api::GetAllMessagesResponseObject> Handler::GetAllMessages(
    const api::CallContext& ctx, api::GetAllMessagesRequestObject r) {
  auto q = MessageQueryOf(r.params);
  if (!q) return api::GetAllMessages400JSONResponse(q.error().Text());
  auto list = messages_->ReadAllMessages(CallContext(ctx.stop), r.broker_name, r.address_name,
                                         r.queue_name, *q);
  return Answer<api::GetAllMessages200JSONResponse, api::GetAllMessages500JSONResponse>(
      lg_, "failed to get artemis messages",
      list.map([](std::vector<models::ArtemisMessageDto> all) {
        models::ArtemisMessagesResponseDto d;
        d.messages = std::move(all);
        d.page_count = 1;
        return d;
      }));
}

api::Reply<api::GetMessageResponseObject> Handler::GetMessage(const api::CallContext& ctx,
                                                              api::GetMessageRequestObject r) {
  auto found = messages_->GetMessage(CallContext(ctx.stop), r.broker_name, r.address_name,
                                     r.queue_name, r.id);
  if (found && !*found) return api::GetMessage404JSONResponse("message not found");
  return Answer<api::GetMessage200JSONResponse, api::GetMessage500JSONResponse>(
      lg_, "failed to get artemis message",
      found.map([](std::optional<models::ArtemisMessageDto> m) { return std::move(*m); }));
}

api::Reply<api::SendMessageResponseObject> Handler::SendMessage(const api::CallContext& ctx,
                                                                api::SendMessageRequestObject r) {
  models::ArtemisMessage message = r.body.value_or(models::ArtemisMessage{});
  if (params_ && message.params && !message.params->empty()) {
    auto values = core::params::MessageParamValues(params_.get(), message.params);
    if (auto st = core::brokers::FillAll(values, message.body, message.headers); !st) {
      return api::SendMessage400JSONResponse(st.error().Text());
    }
  }
  return Answer<api::SendMessage200Response, api::SendMessage500JSONResponse>(
      lg_, "failed to send artemis message",
      messages_->SendMessage(CallContext(ctx.stop), r.broker_name, r.address_name, r.queue_name,
                             message));
}

// Connections, sessions, consumers and producers.

api::Reply<api::GetConnectionsResponseObject> Handler::GetConnections(
    const api::CallContext& ctx, api::GetConnectionsRequestObject r) {
  const auto& p = r.params;
  int64_t pages = 0;
  auto page = clients_->GetConnectionsPage(ctx.stop, r.broker_name, Search(p.search),
                                           Positive(p.page, 1), Positive(p.per_page, 25), pages);
  return Answer<api::GetConnections200JSONResponse, api::GetConnections500JSONResponse>(
      lg_, "failed to get artemis connections",
      ListOf(std::move(page), &models::ConnectionResponseDto::connections, pages));
}

api::Reply<api::CloseConnectionResponseObject> Handler::CloseConnection(
    const api::CallContext& ctx, api::CloseConnectionRequestObject r) {
  return Answer<api::CloseConnection200Response, api::CloseConnection500JSONResponse>(
      lg_, "failed to close artemis connection",
      clients_->CloseConnection(ctx.stop, r.broker_name, r.connection_id));
}

api::Reply<api::GetSessionsResponseObject> Handler::GetSessions(const api::CallContext& ctx,
                                                                api::GetSessionsRequestObject r) {
  return SessionsOf<api::GetSessions200JSONResponse, api::GetSessions500JSONResponse>(
      lg_, *clients_, ctx, r, std::nullopt);
}

api::Reply<api::GetConnectionSessionsResponseObject> Handler::GetConnectionSessions(
    const api::CallContext& ctx, api::GetConnectionSessionsRequestObject r) {
  return SessionsOf<api::GetConnectionSessions200JSONResponse,
                    api::GetConnectionSessions500JSONResponse>(lg_, *clients_, ctx, r,
                                                               NotEmpty(r.connection_id));
}

api::Reply<api::CloseSessionResponseObject> Handler::CloseSession(
    const api::CallContext& ctx, api::CloseSessionRequestObject r) {
  return Answer<api::CloseSession200Response, api::CloseSession500JSONResponse>(
      lg_, "failed to close artemis session",
      clients_->CloseSession(ctx.stop, r.broker_name, r.connection_id, r.session_id));
}

api::Reply<api::GetBrokerConsumersResponseObject> Handler::GetBrokerConsumers(
    const api::CallContext& ctx, api::GetBrokerConsumersRequestObject r) {
  return ConsumersOf<api::GetBrokerConsumers200JSONResponse,
                     api::GetBrokerConsumers500JSONResponse>(lg_, *clients_, ctx, r, std::nullopt,
                                                             std::nullopt);
}

api::Reply<api::GetBrokerAddressConsumersResponseObject> Handler::GetBrokerAddressConsumers(
    const api::CallContext& ctx, api::GetBrokerAddressConsumersRequestObject r) {
  return ConsumersOf<api::GetBrokerAddressConsumers200JSONResponse,
                     api::GetBrokerAddressConsumers500JSONResponse>(
      lg_, *clients_, ctx, r, NotEmpty(r.address_name), std::nullopt);
}

api::Reply<api::GetBrokerAddressQueueConsumersResponseObject>
Handler::GetBrokerAddressQueueConsumers(const api::CallContext& ctx,
                                        api::GetBrokerAddressQueueConsumersRequestObject r) {
  return ConsumersOf<api::GetBrokerAddressQueueConsumers200JSONResponse,
                     api::GetBrokerAddressQueueConsumers500JSONResponse>(
      lg_, *clients_, ctx, r, NotEmpty(r.address_name), NotEmpty(r.queue_name));
}

api::Reply<api::CloseConsumerResponseObject> Handler::CloseConsumer(
    const api::CallContext& ctx, api::CloseConsumerRequestObject r) {
  auto closed = clients_->CloseConsumer(ctx.stop, r.broker_name, r.session_id, r.consumer_id);
  if (closed && !*closed) return api::CloseConsumer404JSONResponse("consumer not found");
  return Answer<api::CloseConsumer200Response, api::CloseConsumer500JSONResponse>(
      lg_, "failed to close artemis consumer", closed.map([](bool) {}));
}

api::Reply<api::GetBrokerProducersResponseObject> Handler::GetBrokerProducers(
    const api::CallContext& ctx, api::GetBrokerProducersRequestObject r) {
  return ProducersOf<api::GetBrokerProducers200JSONResponse,
                     api::GetBrokerProducers500JSONResponse>(lg_, *clients_, ctx, r, std::nullopt);
}

api::Reply<api::GetBrokerAddressProducersResponseObject> Handler::GetBrokerAddressProducers(
    const api::CallContext& ctx, api::GetBrokerAddressProducersRequestObject r) {
  return ProducersOf<api::GetBrokerAddressProducers200JSONResponse,
                     api::GetBrokerAddressProducers500JSONResponse>(lg_, *clients_, ctx, r,
                                                                    NotEmpty(r.address_name));
}

Status InstallArea(const core::brokers::AreaContext& c) {
  VORN_ASSIGN_OR_RETURN(auto adapter, core::brokers::RegisteredAdapter<AdapterService>(
                                          *c.adapters, kType, "Artemis"));
  adapter->GetMessageService()->SetNotifications(
      c.notifications, c.users ? std::make_shared<CurrentUser>(c.users) : nullptr);
  c.composite->artemis_handler =
      std::make_shared<Handler>(adapter, c.favorites, c.params, *c.logger);
  return {};
}

}  // namespace vorn::artemis
