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

// Its part of the steps over the message service (kind_steps.hpp).
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// Fills the descriptor's read_selectors and new_steps.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::nats
