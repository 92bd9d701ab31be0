#include "internal/core/brokers/redis/steps.hpp"

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::redis {

namespace {

namespace brokers = core::brokers;

constexpr std::string_view kGroupMembers[] = {"brokerName", "streamName", "groupName"};
constexpr brokers::SelectorRule kRules[] = {
    {"REDIS", "redis", kGroupMembers, "redis: brokerName, streamName and groupName required"},
};

brokers::ReadSource GroupRead(std::shared_ptr<MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const brokers::ReadQuery& q) -> Result<std::vector<brokers::Candidate>> {
    VORN_ASSIGN_OR_RETURN(
        auto list,
        svc->GetMessages(ctx.StopToken(), brokers::SelectorText(sel, "brokerName"),
                         brokers::SelectorText(sel, "streamName"),
                         brokers::SelectorText(sel, "groupName"), "", brokers::kReadSearchDepth,
                         brokers::kReadSearchDepth, q.window.from, q.window.to, false));
    return brokers::NewestFirstCandidates(
        std::move(list), [](const models::RedisMessageDto& m) { return m.timestamp; },
        [](models::RedisMessageDto& m) -> std::optional<std::string>& { return m.payload; });
  };
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver<models::RedisMessageTemplate>(
      "redis", std::move(send),
      [](const CallContext& ctx, const brokers::TemplateMessage& tm, models::RedisMessageTemplate t,
         const MessageSend& send) -> Status {
        if (tm.parent.empty()) {
          return Fail("redis template: consumer group (queue.parent) is required");
        }
        models::RedisMessage m;
        m.type = brokers::TypeOr(t.type, "REDIS");
        m.payload = std::move(t.payload);
        m.headers = std::move(t.headers);
        m.params.emplace();
        for (auto& p : t.params_v1.value_or(std::vector<models::Param>{})) {
          if (p.key && p.value) m.params->push_back(std::move(p));
        }
        return send(ctx, tm.broker, tm.name, tm.parent, m);
      });
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  if (!svc) return {nullptr, TemplateSenderOver(nullptr)};
  return {GroupRead(svc), TemplateSenderOver([svc](const CallContext& ctx, std::string_view broker,
                                                   std::string_view stream, std::string_view group,
                                                   const models::RedisMessage& m) {
            return svc->SendMessage(ctx.StopToken(), broker, std::string(stream),
                                    std::string(group), m);
          })};
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  kind.read_selectors = kRules;
  kind.new_steps = [](const core::brokers::KindStepsContext& ctx) -> core::brokers::KindSteps {
    auto init = core::brokers::FindInitializer<RedisInitializer>(ctx.kind);
    return StepsOver(init ? init->Messages() : nullptr);
  };
}

}  // namespace vorn::redis
