#include "internal/core/brokers/artemis/steps.hpp"

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::artemis {

namespace {

namespace brokers = core::brokers;

constexpr std::string_view kQueueMembers[] = {"brokerName", "addressName", "queueName"};
constexpr brokers::SelectorRule kRules[] = {
    {"ARTEMIS", "artemis", kQueueMembers,
     "artemis: brokerName, addressName and queueName required"},
};

brokers::ReadSource QueueRead(std::shared_ptr<MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const brokers::ReadQuery& q) -> Result<std::vector<brokers::Candidate>> {
    MessageQuery mq;
    mq.search_depth = brokers::kReadSearchDepth;
    mq.from_date = q.window.from;
    mq.to_date = q.window.to;
    mq.order_by = q.order;
    VORN_ASSIGN_OR_RETURN(auto list,
                          svc->ReadAllMessages(ctx, brokers::SelectorText(sel, "brokerName"),
                                               brokers::SelectorText(sel, "addressName"),
                                               brokers::SelectorText(sel, "queueName"), mq));
    std::vector<brokers::Candidate> out;
    for (auto& m : list) out.push_back({std::move(m.headers), std::move(m.body).value_or("")});
    return out;
  };
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver<models::ArtemisMessageTemplate>(
      "artemis", std::move(send),
      [](const CallContext& ctx, const brokers::TemplateMessage& tm,
         models::ArtemisMessageTemplate t, const MessageSend& send) -> Status {
        models::ArtemisMessage m;
        m.type = t.type;
        m.body = std::move(t.body);
        m.headers = std::move(t.headers);
        m.durable = t.durable;
        m.create_message_id = t.create_message_id;
        if (auto values = tm.Params(); !values.empty()) {
          brokers::FillPlaceholders(m.body, values);
          brokers::FillPlaceholders(m.headers, values);
        }
        const std::string_view address = tm.parent.empty() ? tm.name : tm.parent;
        return send(ctx, tm.broker, address, tm.name, m);
      });
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  if (!svc) return {nullptr, TemplateSenderOver(nullptr)};
  return {QueueRead(svc), TemplateSenderOver([svc](const CallContext& ctx, std::string_view broker,
                                                   std::string_view address, std::string_view queue,
                                                   const models::ArtemisMessage& m) {
            return svc->SendMessage(ctx, broker, address, queue, m);
          })};
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  kind.read_selectors = kRules;
  kind.new_steps = [](const core::brokers::KindStepsContext& ctx) -> core::brokers::KindSteps {
    return StepsOver(brokers::MessagesOf<AdapterService>(ctx));
  };
}

}  // namespace vorn::artemis
