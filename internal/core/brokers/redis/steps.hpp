// Redis in the scenario steps: the read-message step reads one poll's window of a stream's
// consumer group, newest first by timestamp (those without one last), and the send-message step
// adds a Redis template's message to its stream for its consumer group (the queue's parent).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::redis {

class MessageService;

extern const std::span<const core::brokers::SelectorRule> kReadSelectors;

// The send of one message; it resolves the message's "params" and fills its placeholders itself.
using MessageSend =
    std::function<Status(const CallContext&, std::string_view broker, std::string_view stream,
                         std::string_view group, const models::RedisMessage&)>;

// The template's message (its type "REDIS" unless it names one, its parameters given along as the
// message's list) sent over `send`; without one: "redis sender is not configured"; without a
// consumer group: "redis template: consumer group (queue.parent) is required".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// The read and the template send over the message service; without one the kind is not read and
// its sends fail as not configured.
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// The steps over the message service of the Redis initializer that ran before.
core::brokers::KindSteps NewSteps(const core::brokers::KindStepsContext& ctx);

}  // namespace vorn::redis
