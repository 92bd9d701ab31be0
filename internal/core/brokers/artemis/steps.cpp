#include "internal/core/brokers/artemis/steps.hpp"

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::artemis {

namespace {

namespace brokers = core::brokers;

using MessageSend = brokers::MessageSendTo<models::ArtemisMessage>;

constexpr brokers::SelectorRule kRules[] = {
    {"ARTEMIS", "artemis", {"brokerName", "addressName", "queueName"}},
};

// One poll's messages of the selector's queue at its address, in the order of the read.
Result<brokers::Candidates> ReadQueue(MessageService& svc, const CallContext& ctx,
                                      const json::Value& sel, const brokers::ReadQuery& q) {
  MessageQuery mq;
  mq.search_depth = brokers::kReadSearchDepth;
  mq.from_date = q.window.from;
  mq.to_date = q.window.to;
  mq.order_by = q.order;
  VORN_ASSIGN_OR_RETURN(auto list,
                        svc.ReadAllMessages(ctx, brokers::SelectorText(sel, "brokerName"),
                                            brokers::SelectorText(sel, "addressName"),
                                            brokers::SelectorText(sel, "queueName"), mq));
  brokers::Candidates out;
  for (auto& m : list) out.push_back({std::move(m.headers), std::move(m.body).value_or("")});
  return out;
}

// The template's message to its queue at its address.
Status SendTemplate(const CallContext& ctx, const brokers::TemplateMessage& tm,
                    models::ArtemisMessageTemplate t, const MessageSend& send) {
  auto m = brokers::MessageFrom<models::ArtemisMessage>(t, "");
  m.body = std::move(t.body);
  m.durable = t.durable;
  m.create_message_id = t.create_message_id;
  VORN_TRY(brokers::FillParams(tm, m.body, m.headers));
  const std::string_view address = tm.parent.empty() ? tm.name : tm.parent;
  return send(ctx, tm.broker, address, tm.name, m);
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver("artemis", std::move(send), SendTemplate);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  return brokers::StepsOn(std::move(svc), ReadQueue, TemplateSenderOver,
                          &MessageService::SendMessage);
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<brokers::MessagesOf<AdapterService>, StepsOver>(kind, kRules);
}

}  // namespace vorn::artemis
