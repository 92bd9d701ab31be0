// A STOMP-over-WebSocket client for tests and benchmarks: a real Beast WebSocket client on
// loopback, one connection, frames read with the server's own frame reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/websocket/stomp_frame.hpp"

namespace vorn::testing {

struct StompClientOptions {
  std::string user = "1";  // sent as the header "X-User" (none when empty)
  std::string origin = {};               // the Origin header (none when empty)
  std::vector<std::string> protocols = {};  // offered subprotocols, one header value
  bool deflate = false;                     // offer permessage-deflate
  std::string host = {};                    // the Host header; "127.0.0.1:<port>" when empty
  std::string target = "/streams";
  int receive_buffer = 0;  // the socket's receive buffer in bytes (the system's when 0)
};

struct HandshakeAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string error;  // empty when the upgrade succeeded
};

class StompClient {
 public:
  explicit StompClient(uint16_t port, StompClientOptions opts = {});
  ~StompClient();
  StompClient(const StompClient&) = delete;
  StompClient& operator=(const StompClient&) = delete;

  // The WebSocket handshake; the server's answer whatever it was.
  HandshakeAnswer Open();
  // Writes bytes as one WebSocket message.
  bool SendRaw(std::string_view bytes, bool binary = false);
  bool Send(std::string_view command, const std::vector<std::pair<std::string, std::string>>& headers,
            std::string_view body = {});
  // The next frame; nothing when none came in time, the connection ended, or a frame was bad.
  std::optional<websocket::Frame> Next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until the server closes the connection; its close code and reason.
  std::optional<std::pair<int, std::string>> WaitClosed(
      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // WebSocket messages received so far.
  size_t MessagesRead() const;
  // The closing handshake from the client's side.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::testing
