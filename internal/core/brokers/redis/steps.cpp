/*
 * Connects Redis consumer groups to the scenario steps. AddSteps puts the selector rules and a
 * factory on the kind's descriptor; when the factory runs, ServiceOf looks up the message service
 * and StepsOver binds ReadGroup and AddTo to it. A template send passes through SendTemplate,
 * which builds the message and hands it to the bound AddTo. With a null service there is no read,
 * and the sender is built over a null send.
 */
#include "internal/core/brokers/redis/steps.hpp"

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::redis {

namespace {

namespace brokers = core::brokers;

using MessageSend = brokers::MessageSendTo<models::RedisMessage>;

// The descriptor keeps a span over this array, so it needs static storage. The three names are the
// ones ReadGroup takes from the selector.
constexpr brokers::SelectorRule kRules[] = {
    {"REDIS", "redis", {"brokerName", "streamName", "groupName"}},
};

// One poll's messages of the selector's consumer group of a stream.
Result<brokers::Candidates> ReadGroup(MessageService& svc, const CallContext& ctx,
                                      const json::Value& sel, const brokers::ReadQuery& q) {
  VORN_ASSIGN_OR_RETURN(
      auto list,
      svc.GetMessages(ctx.StopToken(), brokers::SelectorText(sel, "brokerName"),
                      brokers::SelectorText(sel, "streamName"),
                      brokers::SelectorText(sel, "groupName"), "", brokers::kReadSearchDepth,
                      brokers::kReadSearchDepth, q.window.from, q.window.to, false));
  return brokers::NewestFirstCandidates(std::move(list), &models::RedisMessageDto::timestamp,
                                        &models::RedisMessageDto::payload);
}

// The add of one message to a stream for a consumer group.
Status AddTo(MessageService& svc, const CallContext& ctx, std::string_view broker,
             std::string_view stream, std::string_view group, const models::RedisMessage& m) {
  return svc.SendMessage(ctx.StopToken(), broker, std::string(stream), std::string(group), m);
}

// The template's message to its stream for its consumer group.
Status SendTemplate(const CallContext& ctx, const brokers::TemplateMessage& tm,
                    models::RedisMessageTemplate t, const MessageSend& send) {
  // Checked before the message is built, so nothing is sent without a group.
  if (tm.parent.empty()) {
    return Fail("redis template: consumer group (queue.parent) is required");
  }
  auto m = brokers::MessageFrom<models::RedisMessage>(t, "REDIS");
  // The payload is moved out only after MessageFrom has read the template; `t` is this function's
  // own copy.
  m.payload = std::move(t.payload);
  // Creates the list even when the template has no parameters, so the message then carries an
  // empty list rather than none.
  m.params.emplace();
  // Parameters lacking a key or a value are dropped: of a=1 and a "b" without value, only a=1 is
  // passed on. value_or returns a copy, so moving its elements leaves the template's list intact.
  for (auto& p : t.params_v1.value_or(std::vector<models::Param>{})) {
    if (p.key && p.value) m.params->push_back(std::move(p));
  }
  return send(ctx, tm.broker, tm.name, tm.parent, m);
}

// The message service of the area's initializer, when start-up ran it.
std::shared_ptr<MessageService> ServiceOf(const core::brokers::KindStepsContext& ctx) {
  auto init = core::brokers::FindInitializer<RedisInitializer>(ctx.kind);
  return init ? init->Messages() : nullptr;
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver("redis", std::move(send), SendTemplate);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  return brokers::StepsOn(std::move(svc), ReadGroup, TemplateSenderOver, AddTo);
}

// The service is looked up when new_steps is called, not here, so the descriptor can be filled
// before the initializer exists.
void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<ServiceOf, StepsOver>(kind, kRules);
}

}  // namespace vorn::redis
