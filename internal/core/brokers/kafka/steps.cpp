#include "internal/core/brokers/kafka/steps.hpp"

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/messages/install.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::kafka {

namespace {

namespace brokers = core::brokers;

constexpr std::string_view kTopicMembers[] = {"brokerName", "topicName"};
constexpr brokers::SelectorRule kRules[] = {
    {"KAFKA", "kafka", kTopicMembers, "kafka: brokerName and topicName required"},
    {"KSQLDB", "ksql", kTopicMembers, "ksqldb: brokerName and topicName required"},
};

brokers::ReadSource TopicRead(std::shared_ptr<const messages::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const brokers::ReadQuery& q) -> Result<std::vector<brokers::Candidate>> {
    api::GetAllTopicMessagesParams p;
    p.from_date = q.window.from;
    p.to_date = q.window.to;
    p.seek_direction = q.seek_direction;
    VORN_ASSIGN_OR_RETURN(auto page, svc->GetMessages(ctx, brokers::SelectorText(sel, "brokerName"),
                                                      brokers::SelectorText(sel, "topicName"), &p));
    return brokers::NewestFirstCandidates(
        std::move(page.items).value_or(std::vector<models::TopicMessage>{}),
        [](const models::TopicMessage& m) { return std::optional<Time>(m.timestamp); },
        [](models::TopicMessage& m) -> std::optional<std::string>& { return m.content; });
  };
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(RecordSend send) {
  return brokers::TemplateSendOver<models::KafkaMessageTemplate>(
      "kafka", std::move(send),
      [](const CallContext& ctx, const brokers::TemplateMessage& tm, models::KafkaMessageTemplate t,
         const RecordSend& send) -> Status {
        models::KafkaMessage m;
        m.type = brokers::TypeOr(t.type, "KAFKA");
        m.content = std::move(t.content);
        m.headers = std::move(t.headers);
        m.key = std::move(t.key);
        if (t.key_serde) m.key_serde = t.key_serde->str();
        if (t.value_serde) m.value_serde = t.value_serde->str();
        m.partition = t.partition.value_or(0);
        if (auto values = tm.Params(); !values.empty()) {
          brokers::FillPlaceholders(m.content, values);
          brokers::FillPlaceholders(m.key, values);
          brokers::FillPlaceholders(m.headers, values);
        }
        return send(ctx, tm.broker, tm.name, m);
      });
}

core::brokers::KindSteps StepsOver(std::shared_ptr<const messages::MessageService> svc) {
  if (!svc) return {nullptr, TemplateSenderOver(nullptr)};
  return {TopicRead(svc),
          TemplateSenderOver([svc](const CallContext& ctx, std::string_view broker,
                                   std::string_view topic, const models::KafkaMessage& m) {
            return svc->SendMessage(ctx, broker, topic, m);
          })};
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  kind.read_selectors = kRules;
  kind.new_steps = [](const core::brokers::KindStepsContext& ctx) -> core::brokers::KindSteps {
    auto adapter = std::dynamic_pointer_cast<AdapterService>(ctx.adapter);
    if (!adapter) return StepsOver(nullptr);
    return StepsOver(messages::NewMessageService(adapter, ctx.kind.logger));
  };
}

}  // namespace vorn::kafka
