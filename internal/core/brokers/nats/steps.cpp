#include "internal/core/brokers/nats/steps.hpp"

#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::nats {

namespace {

namespace brokers = core::brokers;

using MessageSend = brokers::MessageSendTo<models::NatsSendMessage>;

constexpr brokers::SelectorRule kRules[] = {
    {"NATS", "nats", {"brokerName", "streamName"}},
};

// One poll's messages of the selector's stream, through its durable consumer when it names one.
Result<brokers::Candidates> ReadStream(MessageService& svc, const CallContext& ctx,
                                       const json::Value& sel, const brokers::ReadQuery& q) {
  BrowseQuery b;
  if (std::string group = brokers::SelectorText(sel, "groupName"); !group.empty()) {
    b.durable_name = group;
  }
  b.search_depth = brokers::kReadSearchDepth;
  b.order = q.order;
  b.from_date = q.window.from;
  b.to_date = q.window.to;
  VORN_ASSIGN_OR_RETURN(auto list,
                        svc.GetAll(ctx.StopToken(), brokers::SelectorText(sel, "brokerName"),
                                   brokers::SelectorText(sel, "streamName"), b));
  return brokers::NewestFirstCandidates(std::move(list), &models::NatsMessageDto::timestamp,
                                        &models::NatsMessageDto::payload);
}

// The publish of one message to a stream under a subject.
Status PublishTo(MessageService& svc, const CallContext& ctx, std::string_view broker,
                 std::string_view stream, std::string_view subject,
                 const models::NatsSendMessage& m) {
  return svc.Send(ctx.StopToken(), std::string(broker), std::string(stream), std::string(subject),
                  std::nullopt, m);
}

// The template's message to its subject on the queue's stream.
Status SendTemplate(const CallContext& ctx, const brokers::TemplateMessage& tm,
                    models::NatsMessageTemplate t, const MessageSend& send) {
  if (!t.subject || t.subject->empty()) return Fail("nats template: subject is required");
  auto m = brokers::MessageFrom<models::NatsSendMessage>(t, "NATS");
  m.payload = std::move(t.payload);
  VORN_TRY(brokers::FillParams(tm, m.payload, m.headers));
  return send(ctx, tm.broker, tm.name, *t.subject, m);
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver("nats", std::move(send), SendTemplate);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  return brokers::StepsOn(std::move(svc), ReadStream, TemplateSenderOver, PublishTo);
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<brokers::MessagesOf<AdapterService>, StepsOver>(kind, kRules);
}

}  // namespace vorn::nats
