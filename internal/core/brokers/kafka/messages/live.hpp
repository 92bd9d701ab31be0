// The live tail of a Kafka topic over STOMP: a SEND to "/app/live/kafka" names a per-user
// destination, and each subscription to it reads the topic's new records from their ends in
// cycles (a phase marker, the cycle's consumption figures, then the records) until it ends. The
// tails share a few threads of the handler's own, each tail stepped in short slices. A SUBSCRIBE's
// RECEIPT comes once the tail stands at the ends, so every record sent after it is read; a client
// that reads slowly holds the tail back (nothing more is fetched until its queue takes the last
// cycle), so no record is dropped for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::websocket {
class Server;
class StompContext;
class MessageStream;
struct BusMessage;
}  // namespace vorn::websocket

namespace vorn::kafka::messages {

class MessageService;

inline constexpr const char* kLiveKafkaPath = "/app/live/kafka";

// "/user/queue/kafka/<broker>/<topic>/<serializer>/default/<partitions>": the serializer is the
// value's when set, else the key's, else "default"; the partitions joined by "-", or "all".
std::string UserTopic(const std::string& broker, const std::string& topic,
                      const std::string& key_serde, const std::string& value_serde,
                      const std::vector<int32_t>& partitions);

class SlicePool;

class LiveTailHandler {
 public:
  // At most `max_tails` tails read at once, all stepped by `threads` threads of the handler's own;
  // one more subscription gets one "topicError" frame.
  LiveTailHandler(std::shared_ptr<const MessageService> messages, websocket::Server* server,
                  std::stop_token service_stop, size_t max_tails = 64, size_t threads = 2);
  ~LiveTailHandler();
  LiveTailHandler(const LiveTailHandler&) = delete;
  LiveTailHandler& operator=(const LiveTailHandler&) = delete;

  // The route "/app/live/kafka" on the server.
  Status Register();
  // Ends every tail and joins the threads that step them.
  void Shutdown();
  // How many tails read now.
  size_t Running() const;

  struct Request {
    std::string broker;
    std::string topic;
    std::string key_serde;
    std::string value_serde;
    std::vector<int32_t> partitions;
  };
  // The request of a SEND body; every member is optional.
  static Result<Request> ParseRequest(const std::string& body);

 private:
  class Tail;
  Status OnSend(websocket::StompContext& stomp, const websocket::BusMessage& msg);
  Status OnSubscribe(std::stop_token sub, const Request& req, const std::string& destination,
                     websocket::MessageStream stream);

  std::shared_ptr<const MessageService> messages_;
  websocket::Server* server_;
  std::stop_token service_stop_;
  std::unique_ptr<SlicePool> pool_;
};

}  // namespace vorn::kafka::messages
