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

const std::span<const core::brokers::SelectorRule> kReadSelectors = kRules;

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return [send = std::move(send)](const CallContext& ctx,
                                  const brokers::TemplateMessage& tm) -> Status {
    if (!send) return Fail("nats sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, brokers::DecodeTemplate<models::NatsMessageTemplate>(tm.body));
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
  };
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

core::brokers::KindSteps NewSteps(const core::brokers::KindStepsContext& ctx) {
  auto adapter = std::dynamic_pointer_cast<AdapterService>(ctx.adapter);
  return StepsOver(adapter ? adapter->GetMessageService() : nullptr);
}

}  // namespace vorn::nats
