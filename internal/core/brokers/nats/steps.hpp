// NATS in the scenario steps: the read-message step reads one poll's window of a JetStream stream
// (through the selector's durable consumer when it names one), newest first by timestamp (those
// without one last), and the send-message step publishes a NATS template's message to its
// subject.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::nats {

class MessageService;

extern const std::span<const core::brokers::SelectorRule> kReadSelectors;

// The publish of one message; the step's template send fills it from the template.
using MessageSend =
    std::function<Status(const CallContext&, std::string_view broker, std::string_view stream,
                         std::string_view subject, const models::NatsSendMessage&)>;

// The template's message (its parameters filled, its type "NATS" unless it names one) sent over
// `send` to the template's subject; without one: "nats sender is not configured"; without a
// subject: "nats template: subject is required".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// The read and the template send over the message service; without one the kind is not read and
// its sends fail as not configured.
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// The steps over the message service of the registered NATS adapter.
core::brokers::KindSteps NewSteps(const core::brokers::KindStepsContext& ctx);

}  // namespace vorn::nats
