// Kafka in the scenario steps: the read-message step reads one poll's window of a topic (for the
// broker types "KAFKA" and "KSQLDB"), newest first by timestamp (those without one last), and the
// send-message step sends a Kafka template's record to its topic.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka {

namespace messages {
class MessageService;
}

// The send of one record; the step's template send fills it from the template.
using RecordSend = std::function<Status(const CallContext&, std::string_view broker,
                                        std::string_view topic, const models::KafkaMessage&)>;

// The template's record (its parameters filled, its type "KAFKA" unless it names one) sent over
// `send`; without one: "kafka sender is not configured".
core::brokers::TemplateSender TemplateSenderOver(RecordSend send);

// Its part of the steps over the message service (kind_steps.hpp).
core::brokers::KindSteps StepsOver(std::shared_ptr<const messages::MessageService> messages);

// Fills the descriptor's read_selectors and new_steps.
void AddSteps(core::brokers::KindDescriptor& kind);

}  // namespace vorn::kafka
