// One accepted WebSocket connection as a session sees it: a blocking reader of whole messages and
// a bounded queue of outgoing frames drained by a writer on the connection's I/O strand. The
// WebSocket layer (Beast) stays inside ws_conn.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "internal/platform/base/error.hpp"

namespace vorn::http {
class UpgradedConnection;
}

namespace vorn::websocket {

struct ServerOptions;

class WsConn {
 public:
  // `subprotocol` is the one chosen for the handshake answer ("" for none).
  WsConn(std::unique_ptr<http::UpgradedConnection> conn, const ServerOptions& opts,
         std::string subprotocol);
  ~WsConn();
  WsConn(const WsConn&) = delete;
  WsConn& operator=(const WsConn&) = delete;

  // Answers the handshake. On failure the WebSocket layer has already answered the request (400,
  // 426, ...) and the connection is done.
  Status Accept();
  // Waits for the next whole text or binary message. Fails when the peer closed, on a WebSocket
  // error and for a message over the size limit (closed with status 1009).
  Result<std::string> Read();
  // Queues one encoded frame for the writer, waiting for room. False when the queue has been
  // closed or `stop` was asked to stop first; the frame is then dropped.
  bool Send(std::string frame, std::stop_token stop);
  // Takes no further frames; the writer writes what is queued, then closes the connection with
  // status 1000 and the reason "closed".
  void CloseQueue();
  // Waits until the writer has ended and the connection is closed; after `limit` the connection is
  // cut.
  void WaitClosed(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorn::websocket
