// Artemis in the scenario steps: the read-message step reads one poll's window of a queue of an
// address in the order of the read ("OLDEST_FIRST" for a "FORWARD" node), and the send-message
// step sends an Artemis template's message to its queue at its address (the queue's parent, or
// the queue's own name).
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/artemis.gen.hpp"

namespace vorn::artemis {

class MessageService;

// The send of one message to an address (first) and its queue (second); the step's template
// send fills it from the template.
using MessageSend = core::brokers::MessageSendTo<models::ArtemisMessage>;

// The template's message (its parameters filled, no type unless it names one) sent over `send`;
// without one: "artemis sender is not configured".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// Its part of the steps over the message service (kind_steps.hpp).
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// Fills the descriptor's read_selectors and new_steps.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::artemis
