#include "internal/core/brokers/nats/handler/routes.hpp"

#include <climits>

#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/service/consumer_service.hpp"
#include "internal/core/brokers/nats/service/convert.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {
namespace {

std::optional<std::string> NotEmpty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<int64_t> Int64Text(const std::optional<std::string>& v) {
  if (!NotEmpty(v)) return std::nullopt;
  return core::handler::ParseInt64(*v);
}

// A page number or size within the range of int.
std::optional<int64_t> IntOf(std::optional<int64_t> v) {
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return v;
}

// RFC 3339 with a zone, or the same date and time without one, read as UTC.
std::optional<Time> DateTimeText(const std::optional<std::string>& text) {
  auto v = NotEmpty(text);
  if (!v) return std::nullopt;
  if (auto t = ParseRFC3339(*v)) return *t;
  if (v->find_first_of("Zz+") == std::string::npos && v->rfind('-') < 10) {
    if (auto t = ParseRFC3339(*v + "Z")) return *t;
  }
  return std::nullopt;
}

std::optional<std::string> OrderOf(const std::optional<models::Direction>& v) {
  if (v && (v->str() == "NEWEST_FIRST" || v->str() == "OLDEST_FIRST")) return v->str();
  return std::nullopt;
}

// A service failure of operation Op: input the protocol cannot carry is answered
// Op400JSONResponse; anything else is logged under `what` (with the broker when given) and
// answered Op500JSONResponse, both with the error's text.
template <class BadInput, class Internal>
api::EitherError<BadInput, Internal> Failed(log::Logger& lg, std::string_view what, const Error& e,
                                            const std::string* broker = nullptr) {
  const bool bad_input = e.Is(kErrBadInput);
  if (!bad_input && broker) {
    lg.Error(what, {log::Err(e), log::F("broker", *broker)});
  } else if (!bad_input) {
    lg.Error(what, {log::Err(e)});
  }
  return {bad_input, e.Text()};
}

// The query of a message list.
template <class Params>
BrowseQuery BrowseOf(const Params& p) {
  BrowseQuery q;
  q.durable_name = NotEmpty(p.durable_name);
  q.subscribe_subject = NotEmpty(p.subscribe_subject);
  q.search = NotEmpty(p.search);
  q.order = OrderOf(p.order_by);
  q.from_date = DateTimeText(p.from_date);
  q.to_date = DateTimeText(p.to_date);
  q.from_size = Int64Text(p.from_size);
  q.to_size = Int64Text(p.to_size);
  return q;
}

}  // namespace

api::Reply<api::GetNatsBrokerReviewResponseObject> Handler::GetNatsBrokerReview(
    const api::CallContext&, api::GetNatsBrokerReviewRequestObject r) {
  auto out = a_->GetBrokerService()->GetBrokerReview(r.broker_name);
  if (!out) {
    return Failed<api::GetNatsBrokerReview400JSONResponse, api::GetNatsBrokerReview500JSONResponse>(
        lg_, "failed to get nats broker review", out.error(), &r.broker_name);
  }
  return api::GetNatsBrokerReview200JSONResponse(std::move(*out));
}

api::Reply<api::GetNatsBrokerConfigResponseObject> Handler::GetNatsBrokerConfig(
    const api::CallContext&, api::GetNatsBrokerConfigRequestObject r) {
  auto out = a_->GetBrokerService()->GetBrokerConfig(r.broker_name);
  if (!out) {
    return Failed<api::GetNatsBrokerConfig400JSONResponse, api::GetNatsBrokerConfig500JSONResponse>(
        lg_, "failed to get nats broker config", out.error(), &r.broker_name);
  }
  return api::GetNatsBrokerConfig200JSONResponse(std::move(*out));
}

// Streams.

api::Reply<api::GetNatsStreamResponseObject> Handler::GetNatsStream(
    const api::CallContext& ctx, api::GetNatsStreamRequestObject r) {
  auto out = a_->GetStreamService()->GetStream(ctx.stop, r.broker_name, r.stream_name);
  if (!out) {
    return Failed<api::GetNatsStream400JSONResponse, api::GetNatsStream500JSONResponse>(
        lg_, "get nats stream", out.error());
  }
  return api::GetNatsStream200JSONResponse(std::move(*out));
}

api::Reply<api::GetNatsStreamsResponseObject> Handler::GetNatsStreams(
    const api::CallContext& ctx, api::GetNatsStreamsRequestObject r) {
  const auto& p = r.params;
  auto out = a_->GetStreamService()->GetAllStreams(
      ctx.stop, r.broker_name, NotEmpty(p.subject), NotEmpty(p.search), OrderOf(p.order_by),
      p.only_favorites, IntOf(p.page), IntOf(p.per_page));
  if (!out) {
    return Failed<api::GetNatsStreams400JSONResponse, api::GetNatsStreams500JSONResponse>(
        lg_, "list nats streams", out.error());
  }
  return api::GetNatsStreams200JSONResponse(std::move(*out));
}

api::Reply<api::CreateNatsStreamResponseObject> Handler::CreateNatsStream(
    const api::CallContext& ctx, api::CreateNatsStreamRequestObject r) {
  auto out = a_->GetStreamService()->CreateStream(ctx.stop, r.broker_name,
                                                  r.body.value_or(models::NatsStreamCreateDto{}));
  if (!out) {
    return Failed<api::CreateNatsStream400JSONResponse, api::CreateNatsStream500JSONResponse>(
        lg_, "create nats stream", out.error());
  }
  return api::CreateNatsStream200JSONResponse(std::move(*out));
}

api::Reply<api::UpdateNatsStreamResponseObject> Handler::UpdateNatsStream(
    const api::CallContext& ctx, api::UpdateNatsStreamRequestObject r) {
  auto out = a_->GetStreamService()->UpdateStream(ctx.stop, r.broker_name, r.stream_name,
                                                  r.body.value_or(models::NatsStreamConfigDto{}));
  if (!out) {
    return Failed<api::UpdateNatsStream400JSONResponse, api::UpdateNatsStream500JSONResponse>(
        lg_, "update nats stream", out.error());
  }
  return api::UpdateNatsStream200JSONResponse(std::move(*out));
}

api::Reply<api::PurgeNatsStreamResponseObject> Handler::PurgeNatsStream(
    const api::CallContext& ctx, api::PurgeNatsStreamRequestObject r) {
  if (auto st = a_->GetStreamService()->PurgeStream(ctx.stop, r.broker_name, r.stream_name,
                                                    NotEmpty(r.params.subject_name));
      !st) {
    return Failed<api::PurgeNatsStream400JSONResponse, api::PurgeNatsStream500JSONResponse>(
        lg_, "purge nats stream", st.error());
  }
  return api::PurgeNatsStream200Response();
}

api::Reply<api::DeleteNatsStreamResponseObject> Handler::DeleteNatsStream(
    const api::CallContext& ctx, api::DeleteNatsStreamRequestObject r) {
  if (auto st = a_->GetStreamService()->DeleteStream(ctx.stop, r.broker_name, r.stream_name,
                                                     r.params.force_delete);
      !st) {
    return Failed<api::DeleteNatsStream400JSONResponse, api::DeleteNatsStream500JSONResponse>(
        lg_, "delete nats stream", st.error());
  }
  return api::DeleteNatsStream200Response();
}

// Consumers.

api::Reply<api::GetAllNatsConsumersResponseObject> Handler::GetAllNatsConsumers(
    const api::CallContext& ctx, api::GetAllNatsConsumersRequestObject r) {
  const auto& p = r.params;
  auto out =
      a_->GetConsumerService()->GetAllBroker(ctx.stop, r.broker_name, NotEmpty(p.search),
                                             OrderOf(p.order_by), IntOf(p.page), IntOf(p.per_page));
  if (!out) {
    return Failed<api::GetAllNatsConsumers400JSONResponse, api::GetAllNatsConsumers500JSONResponse>(
        lg_, "list nats consumers (broker)", out.error());
  }
  return api::GetAllNatsConsumers200JSONResponse(std::move(*out));
}

api::Reply<api::GetNatsConsumersResponseObject> Handler::GetNatsConsumers(
    const api::CallContext& ctx, api::GetNatsConsumersRequestObject r) {
  const auto& p = r.params;
  auto out = a_->GetConsumerService()->GetAllForStream(ctx.stop, r.broker_name, r.stream_name,
                                                       NotEmpty(p.search), OrderOf(p.order_by),
                                                       IntOf(p.page), IntOf(p.per_page));
  if (!out) {
    return Failed<api::GetNatsConsumers400JSONResponse, api::GetNatsConsumers500JSONResponse>(
        lg_, "list nats consumers (stream)", out.error());
  }
  return api::GetNatsConsumers200JSONResponse(std::move(*out));
}

api::Reply<api::CreateNatsConsumerResponseObject> Handler::CreateNatsConsumer(
    const api::CallContext& ctx, api::CreateNatsConsumerRequestObject r) {
  auto out = a_->GetConsumerService()->Create(ctx.stop, r.broker_name,
                                              r.body.value_or(models::NatsConsumerCreateDto{}));
  if (!out) {
    return Failed<api::CreateNatsConsumer400JSONResponse, api::CreateNatsConsumer500JSONResponse>(
        lg_, "create nats consumer", out.error());
  }
  return api::CreateNatsConsumer200JSONResponse(std::move(*out));
}

api::Reply<api::DeleteNatsConsumerResponseObject> Handler::DeleteNatsConsumer(
    const api::CallContext& ctx, api::DeleteNatsConsumerRequestObject r) {
  if (auto st = a_->GetConsumerService()->Delete(ctx.stop, r.broker_name, r.stream_name,
                                                 r.consumer_name, r.params.force_delete);
      !st) {
    return Failed<api::DeleteNatsConsumer400JSONResponse, api::DeleteNatsConsumer500JSONResponse>(
        lg_, "delete nats consumer", st.error());
  }
  return api::DeleteNatsConsumer200Response();
}

// Messages.

api::Reply<api::GetNatsMessagesResponseObject> Handler::GetNatsMessages(
    const api::CallContext& ctx, api::GetNatsMessagesRequestObject r) {
  BrowseQuery q = BrowseOf(r.params);
  q.search_depth = IntOf(r.params.search_depth);
  std::optional<models::NatsReadCutDto> cut;
  auto list = a_->GetMessageService()->GetAll(ctx.stop, r.broker_name, r.stream_name, q, &cut);
  if (!list) {
    return Failed<api::GetNatsMessages400JSONResponse, api::GetNatsMessages500JSONResponse>(
        lg_, "list nats messages", list.error());
  }
  auto page = PaginateNatsMessageDtos(*list, IntOf(r.params.page), IntOf(r.params.per_page));
  page.cut = std::move(cut);
  return api::GetNatsMessages200JSONResponse(std::move(page));
}

api::Reply<api::GetAllNatsMessagesResponseObject> Handler::GetAllNatsMessages(
    const api::CallContext& ctx, api::GetAllNatsMessagesRequestObject r) {
  BrowseQuery q = BrowseOf(r.params);
  q.search_depth = INT32_MAX;
  std::optional<models::NatsReadCutDto> cut;
  auto list = a_->GetMessageService()->GetAll(ctx.stop, r.broker_name, r.stream_name, q, &cut);
  if (!list) {
    return Failed<api::GetAllNatsMessages400JSONResponse, api::GetAllNatsMessages500JSONResponse>(
        lg_, "get all nats messages", list.error());
  }
  auto page = PaginateNatsMessageDtos(*list, 1, INT32_MAX);
  page.cut = std::move(cut);
  return api::GetAllNatsMessages200JSONResponse(std::move(page));
}

api::Reply<api::GetNatsMessageResponseObject> Handler::GetNatsMessage(
    const api::CallContext& ctx, api::GetNatsMessageRequestObject r) {
  auto out = a_->GetMessageService()->GetBySequence(ctx.stop, r.broker_name, r.stream_name, r.seq);
  if (!out) {
    return Failed<api::GetNatsMessage400JSONResponse, api::GetNatsMessage500JSONResponse>(
        lg_, "get nats message", out.error());
  }
  return api::GetNatsMessage200JSONResponse(std::move(*out));
}

api::Reply<api::SendNatsMessageResponseObject> Handler::SendNatsMessage(
    const api::CallContext& ctx, api::SendNatsMessageRequestObject r) {
  if (auto st = a_->GetMessageService()->Send(ctx.stop, r.broker_name, r.stream_name,
                                              r.subject_name, NotEmpty(r.params.reply_to),
                                              r.body.value_or(models::NatsSendMessage{}));
      !st) {
    return Failed<api::SendNatsMessage400JSONResponse, api::SendNatsMessage500JSONResponse>(
        lg_, "send nats message", st.error());
  }
  if (audit_) {
    audit_->DoAudit("SEND_NATS_MESSAGE", {{"brokerName", r.broker_name},
                                          {"streamName", r.stream_name},
                                          {"subjectName", r.subject_name}});
  }
  return api::SendNatsMessage200Response();
}

}  // namespace vorn::nats
