// Kafka in the scenario steps: the read-message step reads one poll's window of a topic (for the
// broker types "KAFKA" and "KSQLDB"), newest first by timestamp (those without one last), and the
// send-message step sends a Kafka template's record to its topic.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/core/brokers/service_steps.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka {

namespace messages {
class MessageService;
}

// The send of one record; the step's template send fills it from the template.
using RecordSend = std::function<Status(const CallContext&, std::string_view broker,
                                        std::string_view topic, const models::KafkaMessage&)>;

// Its part of the steps over the message service. The template send goes over `send`, the
// template's record with its parameters filled and its type "KAFKA" unless it names one; without
// a send: "kafka sender is not configured".
VORN_KIND_TEMPLATE_STEPS(const messages::MessageService, RecordSend);

}  // namespace vorn::kafka
