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

// The read and the template send over the message service; without one the kind is not read and
// its sends fail as not configured.
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// Puts the kind's part of the steps into its descriptor: the broker types it is read as, and
// its read and template send built at start-up from its message service.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::artemis
