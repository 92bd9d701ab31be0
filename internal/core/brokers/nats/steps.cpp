#include "internal/core/brokers/nats/steps.hpp"

#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::nats {

namespace {

namespace brokers = core::brokers;

constexpr std::string_view kStreamMembers[] = {"brokerName", "streamName"};
constexpr brokers::SelectorRule kRules[] = {
    {"NATS", "nats", kStreamMembers, "nats: brokerName and streamName required"},
};

brokers::ReadSource StreamRead(std::shared_ptr<MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const brokers::ReadQuery& q) -> Result<std::vector<brokers::Candidate>> {
    BrowseQuery b;
    if (std::string group = brokers::SelectorText(sel, "groupName"); !group.empty()) {
      b.durable_name = group;
    }
    b.search_depth = brokers::kReadSearchDepth;
    b.order = q.order;
    b.from_date = q.window.from;
    b.to_date = q.window.to;
    VORN_ASSIGN_OR_RETURN(auto list,
                          svc->GetAll(ctx.StopToken(), brokers::SelectorText(sel, "brokerName"),
                                      brokers::SelectorText(sel, "streamName"), b));
    return brokers::NewestFirstCandidates(
        std::move(list), [](const models::NatsMessageDto& m) { return m.timestamp; },
        [](models::NatsMessageDto& m) -> std::optional<std::string>& { return m.payload; });
  };
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver<models::NatsMessageTemplate>(
      "nats", std::move(send),
      [](const CallContext& ctx, const brokers::TemplateMessage& tm, models::NatsMessageTemplate t,
         const MessageSend& send) -> Status {
        models::NatsSendMessage m;
        m.type = brokers::TypeOr(t.type, "NATS");
        m.payload = std::move(t.payload);
        m.headers = std::move(t.headers);
        if (!t.subject || t.subject->empty()) return Fail("nats template: subject is required");
        if (auto values = tm.Params(); !values.empty()) {
          brokers::FillPlaceholders(m.payload, values);
          brokers::FillPlaceholders(m.headers, values);
        }
        return send(ctx, tm.broker, tm.name, *t.subject, m);
      });
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  if (!svc) return {nullptr, TemplateSenderOver(nullptr)};
  return {StreamRead(svc),
          TemplateSenderOver([svc](const CallContext& ctx, std::string_view broker,
                                   std::string_view stream, std::string_view subject,
                                   const models::NatsSendMessage& m) {
            return svc->Send(ctx.StopToken(), std::string(broker), std::string(stream),
                             std::string(subject), std::nullopt, m);
          })};
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  kind.read_selectors = kRules;
  kind.new_steps = [](const core::brokers::KindStepsContext& ctx) -> core::brokers::KindSteps {
    return StepsOver(brokers::MessagesOf<AdapterService>(ctx));
  };
}

}  // namespace vorn::nats
