// Redis in the scenario steps: the read-message step reads one poll's window of a stream's
// consumer group, newest first by timestamp (those without one last), and the send-message step
// adds a Redis template's message to its stream for its consumer group (the queue's parent).
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::redis {

class MessageService;

// The send of one message to a stream (first) for a consumer group (second); it resolves the
// message's "params" and fills its placeholders itself.
using MessageSend = core::brokers::MessageSendTo<models::RedisMessage>;

// The template's message (its type "REDIS" unless it names one, its parameters given along as the
// message's list) sent over `send`; without one: "redis sender is not configured"; without a
// consumer group: "redis template: consumer group (queue.parent) is required".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// Its part of the steps over the message service (kind_steps.hpp).
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// Fills the descriptor's read_selectors and new_steps.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::redis
