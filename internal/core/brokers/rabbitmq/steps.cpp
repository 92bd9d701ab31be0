#include "internal/core/brokers/rabbitmq/steps.hpp"

#include <fmt/format.h>

#include "internal/core/brokers/rabbitmq/service/adapter.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::rabbitmq {

namespace {

namespace brokers = core::brokers;

constexpr brokers::SelectorRule kRules[] = {
    {"RABBITMQ", "rabbit", {"brokerName", "queueName"}},
};

// Lower-cased property name to the header it becomes.
const std::map<std::string, std::string, std::less<>>& RabbitPropToHeader() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"contenttype", "CONTENT_TYPE"},
      {"contentencoding", "CONTENT_ENCODING"},
      {"deliverymode", "DELIVERY_MODE"},
      {"priority", "PRIORITY"},
      {"correlationid", "CORRELATION_ID"},
      {"replyto", "REPLY_TO"},
      {"messageid", "MESSAGE_ID"},
      {"type", "TYPE"},
      {"userid", "USER_ID"},
      {"appid", "APP_ID"},
      {"expiration", "EXPIRATION"},
  };
  return table;
}

std::string RabbitValueText(const json::Value& v) {
  if (v.is_string()) return v.text();
  return json::Serialize(v);
}

// One poll's messages of the selector's queue; a read cut at a limit and its warnings are noted.
Result<brokers::Candidates> ReadQueue(MessageService& svc, const CallContext& ctx,
                                      const json::Value& sel, const brokers::ReadQuery& q) {
  ReadFilter f;
  f.from_date = q.window.from;
  f.to_date = q.window.to;
  const std::string queue = brokers::SelectorText(sel, "queueName");
  VORN_ASSIGN_OR_RETURN(auto page, svc.GetAllMessages(ctx, brokers::SelectorText(sel, "brokerName"),
                                                      queue, f, q.order));
  if (q.note) {
    if (page.cut) {
      q.note(
          fmt::format("the read of queue {} stopped at its limit ({} {}): later messages "
                      "were not looked at",
                      Quote(queue), page.cut->value.value_or(0),
                      page.cut->limit.value_or("") == "BYTES" ? "bytes of bodies" : "messages"));
    }
    for (auto& w : page.warnings.value_or(std::vector<std::string>{})) q.note(std::move(w));
  }
  brokers::Candidates out;
  for (auto& m : page.messages.value_or(std::vector<models::RabbitMessageDto>{})) {
    out.push_back({RabbitFlatHeaders(&m), m.payload.value_or("")});
  }
  return out;
}

// The template's message by its queue's name as the routing key.
Status SendTemplate(const CallContext& ctx, const brokers::TemplateMessage& tm,
                    models::RabbitMessageTemplate t, const MessageSend& send) {
  auto m = brokers::MessageFrom<models::RabbitMessage>(t, "RABBITMQ");
  m.payload = std::move(t.payload);
  m.properties = std::move(t.properties);
  m.payload_encoding = std::move(t.payload_encoding);
  m.delivery_mode = std::move(t.delivery_mode);
  VORN_TRY(brokers::FillParams(tm, m.payload, m.headers, m.properties));
  return send(ctx, tm.broker, "ROUTING_KEY", tm.name, "", m);
}

}  // namespace

std::optional<core::brokers::Headers> RabbitFlatHeaders(const models::RabbitMessageDto* msg) {
  if (msg == nullptr) return std::nullopt;
  core::brokers::Headers out;
  if (msg->properties) {
    const auto& table = RabbitPropToHeader();
    for (const auto& [name, entry] : *msg->properties) {
      auto value = entry.find("value");
      if (value == entry.end()) continue;
      auto row = table.find(text::AsciiLower(name));
      std::string header = row != table.end() ? row->second : text::ToUpper(name);
      out[header] = RabbitValueText(value->second);
    }
  }
  if (msg->headers) {
    for (const auto& [name, entry] : *msg->headers) {
      auto value = entry.find("value");
      if (value == entry.end()) continue;
      out[name] = RabbitValueText(value->second);
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

core::brokers::TemplateSender TemplateSenderOver(MessageSend send) {
  return brokers::TemplateSendOver("rabbitmq", std::move(send), SendTemplate);
}

core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> svc) {
  return brokers::StepsOn(std::move(svc), ReadQueue, TemplateSenderOver, &MessageService::Send);
}

void AddSteps(core::brokers::KindDescriptor& kind) {
  brokers::AddStepsOver<brokers::MessagesOf<AdapterService>, StepsOver>(kind, kRules);
}

}  // namespace vorn::rabbitmq
