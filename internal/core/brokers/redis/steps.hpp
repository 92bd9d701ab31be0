// Redis in the scenario steps: the read-message step reads one poll's window of a stream's
// consumer group, newest first by timestamp (those without one last), and the send-message step
// adds a Redis template's message to its stream for its consumer group (the queue's parent).
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/service_steps.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::redis {

class MessageService;

// Its part of the steps over the message service. The template send goes over the send of one
// message to a stream (first) for a consumer group (second), which resolves the message's "params"
// and fills its placeholders itself: the template's message with its type "REDIS" unless it names
// one, its parameters given along as the message's list; without a send: "redis sender is not
// configured"; without a consumer group: "redis template: consumer group (queue.parent) is
// required".
VORN_KIND_TEMPLATE_STEPS(MessageService, core::brokers::MessageSendTo<models::RedisMessage>);

}  // namespace vorn::redis
