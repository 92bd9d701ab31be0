// The live tail of a Kafka topic over STOMP: a SEND to "/app/live/kafka" names a per-user
// destination, and each subscription to it reads the topic's new records from their ends in
// cycles (a phase marker, the cycle's consumption figures, then the records) until it ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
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

class LiveTailHandler {
 public:
  // At most `max_tails` tails read at once; one more subscription gets one "topicError" frame.
  LiveTailHandler(std::shared_ptr<const MessageService> messages, websocket::Server* server,
                  std::stop_token service_stop, size_t max_tails = 64);
  ~LiveTailHandler();
  LiveTailHandler(const LiveTailHandler&) = delete;
  LiveTailHandler& operator=(const LiveTailHandler&) = delete;

  // The route "/app/live/kafka" on the server.
  Status Register();
  // Ends every tail and waits for it.
  void Shutdown();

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
  Status OnSend(websocket::StompContext& stomp, const websocket::BusMessage& msg);
  Status OnSubscribe(std::stop_token sub, const Request& req, const std::string& destination,
                     websocket::MessageStream stream);
  void Run(std::stop_token stop, Request req, std::string destination,
           websocket::MessageStream stream);

  std::shared_ptr<const MessageService> messages_;
  websocket::Server* server_;
  std::stop_token service_stop_;
  size_t max_tails_;

  std::mutex mu_;
  bool shut_ = false;
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Task> tasks_;
};

}  // namespace vorn::kafka::messages
