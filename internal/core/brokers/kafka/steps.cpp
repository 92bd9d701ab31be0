#include "internal/core/brokers/kafka/steps.hpp"

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/messages/install.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::kafka {

namespace {

namespace brokers = core::brokers;

constexpr brokers::SelectorRule kRules[] = {
    {"KAFKA", "kafka", {"brokerName", "topicName"}},
    {"KSQLDB", "ksql", {"brokerName", "topicName"}},
};

// One poll's records of the selector's topic.
Result<brokers::Candidates> ReadTopic(const messages::MessageService& svc, const CallContext& ctx,
                                      const json::Value& sel, const brokers::ReadQuery& q) {
  api::GetAllTopicMessagesParams p;
  p.from_date = q.window.from;
  p.to_date = q.window.to;
  p.seek_direction = q.seek_direction;
  VORN_ASSIGN_OR_RETURN(auto page, svc.GetMessages(ctx, brokers::SelectorText(sel, "brokerName"),
                                                   brokers::SelectorText(sel, "topicName"), &p));
  return brokers::NewestFirstCandidates(
      std::move(page.items).value_or(std::vector<models::TopicMessage>{}),
      &models::TopicMessage::timestamp, &models::TopicMessage::content);
}

// The template's record to its topic.
Status SendTemplate(const CallContext& ctx, const brokers::TemplateMessage& tm,
                    models::KafkaMessageTemplate t, const RecordSend& send) {
  auto m = brokers::MessageFrom<models::KafkaMessage>(t, "KAFKA");
  m.content = std::move(t.content);
  m.key = std::move(t.key);
  if (t.key_serde) m.key_serde = t.key_serde->str();
  if (t.value_serde) m.value_serde = t.value_serde->str();
  m.partition = t.partition.value_or(0);
  VORN_TRY(brokers::FillParams(tm, m.content, m.key, m.headers));
  return send(ctx, tm.broker, tm.name, m);
}

// The message service over the kind's registered adapter.
std::shared_ptr<const messages::MessageService> ServiceOf(
    const core::brokers::KindStepsContext& ctx) {
  auto adapter = std::dynamic_pointer_cast<AdapterService>(ctx.adapter);
  if (!adapter) return nullptr;
  return messages::NewMessageService(adapter, ctx.kind.logger);
}

}  // namespace

core::brokers::TemplateSender TemplateSenderOver(RecordSend send) {
  return brokers::TemplateSendOver("kafka", std::move(send), SendTemplate);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<const messages::MessageService> svc) {
  return brokers::StepsOn(std::move(svc), ReadTopic, TemplateSenderOver,
                          &messages::MessageService::SendMessage);
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<ServiceOf, StepsOver>(kind, kRules);
}

}  // namespace vorn::kafka
