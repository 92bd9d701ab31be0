// Artemis in the scenario steps: the read-message step reads one poll's window of a queue of an
// address in the order of the read ("OLDEST_FIRST" for a "FORWARD" node), and the send-message
// step sends an Artemis template's message to its queue at its address (the queue's parent, or
// the queue's own name).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/artemis.gen.hpp"

namespace vorn::artemis {

class MessageService;

extern const std::span<const core::brokers::SelectorRule> kReadSelectors;

// The send of one message; the step's template send fills it from the template.
using MessageSend =
    std::function<Status(const CallContext&, std::string_view broker, std::string_view address,
                         std::string_view queue, const models::ArtemisMessage&)>;

// The template's message (its parameters filled, no type unless it names one) sent over `send`;
// without one: "artemis sender is not configured".
core::brokers::TemplateSender TemplateSenderOver(MessageSend send);

// The read and the template send over the message service; without one the kind is not read and
// its sends fail as not configured.
core::brokers::KindSteps StepsOver(std::shared_ptr<MessageService> messages);

// The steps over the message service of the registered Artemis adapter.
core::brokers::KindSteps NewSteps(const core::brokers::KindStepsContext& ctx);

}  // namespace vorn::artemis
