// RabbitMQ in the scenario steps: the read-message step reads one poll's window of a queue in the
// order of the read ("OLDEST_FIRST" for a "FORWARD" node), its properties and headers flattened
// into one header map, and the send-message step publishes a RabbitMQ template's message with the
// queue's name as its routing key.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "internal/core/brokers/service_steps.hpp"
#include "pkg/models/rabbitmq.gen.hpp"

namespace vorn::rabbitmq {

class MessageService;

// The header map of a RabbitMQ message: each property with a "value" member under its standard
// header name (CONTENT_TYPE, ...; an unknown property in upper case), then each header with a
// "value" member under its own name, replacing a property header of the same name. Values in their
// text form: a string as it is, other values as JSON text. Nothing for no message or no entries.
std::optional<core::brokers::Headers> RabbitFlatHeaders(const models::RabbitMessageDto* msg);

// The publish of one message; the step's template send fills it from the template.
using MessageSend = std::function<Status(
    const CallContext&, std::string_view broker, std::string_view publish_type,
    std::string_view routing_key, std::string_view exchange, const models::RabbitMessage&)>;

// Its part of the steps over the message service. The template send goes over `send`, the
// template's message with its parameters filled and its type "RABBITMQ" unless it names one, by
// routing key, the queue's name, to the default exchange; without a send: "rabbitmq sender is not
// configured".
VORN_KIND_TEMPLATE_STEPS(MessageService, MessageSend);

}  // namespace vorn::rabbitmq
