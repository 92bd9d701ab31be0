// Artemis in the scenario steps: the read-message step reads one poll's window of a queue of an
// address in the order of the read ("OLDEST_FIRST" for a "FORWARD" node), and the send-message
// step sends an Artemis template's message to its queue at its address (the queue's parent, or
// the queue's own name).
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/service_steps.hpp"
#include "pkg/models/artemis.gen.hpp"

namespace vorn::artemis {

class MessageService;

// Its part of the steps over the message service. The template send goes over the send of one
// message to an address (first) and its queue (second), the template's message with its
// parameters filled and no type unless it names one; without a send: "artemis sender is not
// configured".
VORN_KIND_TEMPLATE_STEPS(MessageService, core::brokers::MessageSendTo<models::ArtemisMessage>);

}  // namespace vorn::artemis
