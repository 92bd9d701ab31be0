// The scenario steps over the broker message services: the read-message step's reads (one poll's
// window read from a Kafka topic (also for "KSQLDB"), a RabbitMQ queue, a Redis stream's group,
// a NATS stream, an Artemis queue or a Tarantool queue, turned into the candidates the matching
// takes, in the order they are offered) and the send-message step's send operations.
#pragma once

#include <memory>

#include "internal/workflow/engine/steps/read_message_step.hpp"
#include "internal/workflow/engine/steps/template_send.hpp"

namespace vorn::kafka::messages {
class MessageService;
}
namespace vorn::rabbitmq {
class MessageService;
}
namespace vorn::redis {
class MessageService;
}
namespace vorn::nats {
class MessageService;
}
namespace vorn::artemis {
class MessageService;
}
namespace vorn::tarantool {
class TaskService;
}

namespace vorn::workflow::engine::steps {

// Each absent service leaves its kinds out.
struct MessageServices {
  std::shared_ptr<const kafka::messages::MessageService> kafka;
  std::shared_ptr<rabbitmq::MessageService> rabbit;
  std::shared_ptr<redis::MessageService> redis;
  std::shared_ptr<nats::MessageService> nats;
  std::shared_ptr<artemis::MessageService> artemis;
  std::shared_ptr<tarantool::TaskService> tarantool;
};

// Kafka and ksqlDB, Redis and NATS candidates come newest first by timestamp (those without one
// last); RabbitMQ, Artemis and Tarantool ones in the order of the read ("OLDEST_FIRST" for a
// "FORWARD" node). Tarantool tasks outside the window are left out.
ReadSources ReadSourcesOver(const MessageServices& services);

// The send operations of the services given (Tarantool has none).
MessageSenders SendersOver(const MessageServices& services);

}  // namespace vorn::workflow::engine::steps
