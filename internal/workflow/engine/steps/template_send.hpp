// The send-message step's dispatcher: a stored message template becomes one message of its
// target's broker kind (Kafka, RabbitMQ, Artemis, NATS, Redis), its own parameters ("paramsV1")
// generated through the user-parameter service and put into its "{{key}}" and "${key}"
// placeholders, and is sent once through that kind's send operation. Run variables take no part:
// templates take user parameters only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/service/params/service.hpp"
#include "internal/core/service/template/service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/artemis.gen.hpp"
#include "pkg/models/kafka.gen.hpp"
#include "pkg/models/nats.gen.hpp"
#include "pkg/models/rabbitmq.gen.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::workflow::engine::steps {

// The send operation of each kind; an absent one means the kind is not configured.
struct MessageSenders {
  std::function<Status(const CallContext&, std::string_view broker, std::string_view topic,
                       const models::KafkaMessage&)>
      kafka;
  std::function<Status(const CallContext&, std::string_view broker, std::string_view publish_type,
                       std::string_view routing_key, std::string_view exchange,
                       const models::RabbitMessage&)>
      rabbit;
  std::function<Status(const CallContext&, std::string_view broker, std::string_view address,
                       std::string_view queue, const models::ArtemisMessage&)>
      artemis;
  std::function<Status(const CallContext&, std::string_view broker, std::string_view stream,
                       std::string_view subject, const models::NatsSendMessage&)>
      nats;
  // Resolves the message's "params" and fills its placeholders itself.
  std::function<Status(const CallContext&, std::string_view broker, std::string_view stream,
                       std::string_view group, const models::RedisMessage&)>
      redis;
};

// The template's parameters with the user's own values laid over them, generated (HandleParams of
// the user-parameter service).
using ParamsResolver = std::function<std::map<std::string, std::string>(
    const CallContext&, const std::vector<core::params::UserParam>&)>;

class TemplateDispatcher {
 public:
  TemplateDispatcher(ParamsResolver params, MessageSenders senders)
      : params_(std::move(params)), senders_(std::move(senders)) {}

  // Sends the template once. Failures: "template: queue is missing", "template: brokerType is
  // required", "template: brokerName and queue name are required", "<kind> sender is not
  // configured", "unsupported broker type for template send: <type>", the body's decoding error,
  // "nats template: subject is required", "redis template: consumer group (queue.parent) is
  // required", and the send operation's error unchanged.
  Status SendFromTemplate(const CallContext& ctx,
                          const core::service::templates::TemplateDtoRaw* tmpl) const;

 private:
  std::map<std::string, std::string> Params(const CallContext& ctx, std::string_view body) const;

  ParamsResolver params_;
  MessageSenders senders_;
};

// The template's "paramsV1" entries that have a key and a value, in order, each value in its own
// JSON encoding; none for a body that is not an object with such a list.
std::vector<core::params::UserParam> TemplateParams(std::string_view body);

}  // namespace vorn::workflow::engine::steps
