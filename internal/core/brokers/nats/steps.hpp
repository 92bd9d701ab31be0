// NATS in the scenario steps: the read-message step reads one poll's window of a JetStream stream
// (through the selector's durable consumer when it names one), newest first by timestamp (those
// without one last), and the send-message step publishes a NATS template's message to its
// subject.
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::nats {

class MessageService;

// The publish of one message to a stream (first) under a subject (second); the step's template
// send fills it from the template.
using MessageSend = core::brokers::MessageSendTo<models::NatsSendMessage>;

// The template's message (its parameters filled, its type "NATS" unless it names one) sent over
// `send` to the template's subject; without one: "nats sender is not configured"; without a
// subject: "nats template: subject is required".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// The read and the template send over the message service; without one the kind is not read and
// its sends fail as not configured.
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// Puts the kind's part of the steps into its descriptor: the broker types it is read as, and
// its read and template send built at start-up from its message service.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::nats
