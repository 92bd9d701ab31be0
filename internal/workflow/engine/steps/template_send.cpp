#include "internal/workflow/engine/steps/template_send.hpp"

#include "internal/platform/json/json_codec.hpp"
#include "pkg/models/params.gen.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::workflow::engine::steps {

namespace {

using core::params::Service;
using Texts = std::map<std::string, std::string>;

template <typename T>
Result<T> DecodeBody(std::string_view body) {
  T out;
  VORN_TRY(json::Decode(body, out));
  return out;
}

void Replace(std::optional<std::string>& text, const Texts& values) {
  if (text) text = Service::ReplaceInContent(*text, values);
}

void ReplaceValues(std::optional<std::map<std::string, std::string>>& map, const Texts& values) {
  if (!map) return;
  for (auto& [_, v] : *map) v = Service::ReplaceInContent(v, values);
}

std::string TypeOr(const models::BrokerType& t, std::string_view fallback) {
  return t.empty() ? std::string(fallback) : t.str();
}

}  // namespace

std::vector<core::params::UserParam> TemplateParams(std::string_view body) {
  std::vector<core::params::UserParam> out;
  auto doc = json::Parse(body);
  if (!doc || !doc->is_object()) return out;
  const json::Value* list = doc->Find("paramsV1");
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& entry : list->array()) {
    models::Param p;
    if (!json::DecodeValue(entry, p, models::Param::kGoType)) continue;
    if (!p.key || !p.value) continue;
    auto encoded = p.value->MarshalJSON();
    if (!encoded) continue;
    out.push_back({*p.key, std::move(*encoded)});
  }
  return out;
}

Texts TemplateDispatcher::Params(const CallContext& ctx, std::string_view body) const {
  auto list = TemplateParams(body);
  if (list.empty() || !params_) return {};
  return params_(ctx, list);
}

Status TemplateDispatcher::SendFromTemplate(
    const CallContext& ctx, const core::service::templates::TemplateDtoRaw* tmpl) const {
  if (tmpl == nullptr || !tmpl->queue) return Fail("template: queue is missing");
  const models::Queue& q = *tmpl->queue;
  if (!q.broker_type) return Fail("template: brokerType is required");
  if (!q.broker_name || !q.name) return Fail("template: brokerName and queue name are required");
  const std::string& kind = q.broker_type->str();
  const std::string& broker = *q.broker_name;
  const std::string& name = *q.name;
  const std::string& body = tmpl->body;

  if (kind == "NATS") {
    if (!senders_.nats) return Fail("nats sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, DecodeBody<models::NatsMessageTemplate>(body));
    models::NatsSendMessage m;
    m.type = TypeOr(t.type, "NATS");
    m.payload = std::move(t.payload);
    m.headers = std::move(t.headers);
    if (!t.subject || t.subject->empty()) return Fail("nats template: subject is required");
    if (auto values = Params(ctx, body); !values.empty()) {
      Replace(m.payload, values);
      ReplaceValues(m.headers, values);
    }
    return senders_.nats(ctx, broker, name, *t.subject, m);
  }
  if (kind == "KAFKA") {
    if (!senders_.kafka) return Fail("kafka sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, DecodeBody<models::KafkaMessageTemplate>(body));
    models::KafkaMessage m;
    m.type = TypeOr(t.type, "KAFKA");
    m.content = std::move(t.content);
    m.headers = std::move(t.headers);
    m.key = std::move(t.key);
    if (t.key_serde) m.key_serde = t.key_serde->str();
    if (t.value_serde) m.value_serde = t.value_serde->str();
    m.partition = t.partition.value_or(0);
    if (auto values = Params(ctx, body); !values.empty()) {
      Replace(m.content, values);
      Replace(m.key, values);
      ReplaceValues(m.headers, values);
    }
    return senders_.kafka(ctx, broker, name, m);
  }
  if (kind == "REDIS") {
    if (!senders_.redis) return Fail("redis sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, DecodeBody<models::RedisMessageTemplate>(body));
    if (!q.parent || q.parent->empty()) {
      return Fail("redis template: consumer group (queue.parent) is required");
    }
    models::RedisMessage m;
    m.type = TypeOr(t.type, "REDIS");
    m.payload = std::move(t.payload);
    m.headers = std::move(t.headers);
    m.params.emplace();
    for (auto& p : t.params_v1.value_or(std::vector<models::Param>{})) {
      if (p.key && p.value) m.params->push_back(std::move(p));
    }
    return senders_.redis(ctx, broker, name, *q.parent, m);
  }
  if (kind == "ARTEMIS") {
    if (!senders_.artemis) return Fail("artemis sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, DecodeBody<models::ArtemisMessageTemplate>(body));
    models::ArtemisMessage m;
    m.type = t.type;
    m.body = std::move(t.body);
    m.headers = std::move(t.headers);
    m.durable = t.durable;
    m.create_message_id = t.create_message_id;
    if (auto values = Params(ctx, body); !values.empty()) {
      Replace(m.body, values);
      ReplaceValues(m.headers, values);
    }
    const std::string& address = q.parent && !q.parent->empty() ? *q.parent : name;
    return senders_.artemis(ctx, broker, address, name, m);
  }
  if (kind == "RABBITMQ") {
    if (!senders_.rabbit) return Fail("rabbitmq sender is not configured");
    VORN_ASSIGN_OR_RETURN(auto t, DecodeBody<models::RabbitMessageTemplate>(body));
    models::RabbitMessage m;
    m.type = TypeOr(t.type, "RABBITMQ");
    m.payload = std::move(t.payload);
    m.headers = std::move(t.headers);
    m.properties = std::move(t.properties);
    m.payload_encoding = std::move(t.payload_encoding);
    m.delivery_mode = std::move(t.delivery_mode);
    if (auto values = Params(ctx, body); !values.empty()) {
      Replace(m.payload, values);
      ReplaceValues(m.headers, values);
      ReplaceValues(m.properties, values);
    }
    return senders_.rabbit(ctx, broker, "ROUTING_KEY", name, "", m);
  }
  return Failf("unsupported broker type for template send: {}", kind);
}

}  // namespace vorn::workflow::engine::steps
