// NATS in the scenario steps: the read-message step reads one poll's window of a JetStream stream
// (through the selector's durable consumer when it names one), newest first by timestamp (those
// without one last), and the send-message step publishes a NATS template's message to its
// subject.
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/service_steps.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::nats {

class MessageService;

// Its part of the steps over the message service. The template send goes over the publish of one
// message to a stream (first) under a subject (second), the template's message with its
// parameters filled and its type "NATS" unless it names one, to the template's subject; without a
// send: "nats sender is not configured"; without a subject: "nats template: subject is required".
VORN_KIND_TEMPLATE_STEPS(MessageService, core::brokers::MessageSendTo<models::NatsSendMessage>);

}  // namespace vorn::nats
