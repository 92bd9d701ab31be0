// One STOMP session per accepted connection: the reader task that handles frames one at a time,
// the subscriptions with their fan-out and callback tasks, and the MESSAGE builder.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/common/websocket/server.hpp"
#include "internal/common/websocket/stomp_frame.hpp"
#include "internal/common/websocket/ws_conn.hpp"

namespace vorn::websocket {

class Session : public StompContext {
 public:
  Session(Server& server, std::unique_ptr<WsConn> conn, std::string user_id);
  ~Session() override;

  // The reader task: the handshake answer, the frame loop until the first read failure, then the
  // end of every subscription and task of the session and the closing of the connection.
  void Run();
  // Ends the session from outside (server shutdown).
  void Stop();

  // StompContext.
  Status Broadcast(const std::string& destination, const BusMessage& msg) override;
  Status RegisterTopic(const std::string& path, CommandHandlers handlers) override;
  Status SendToUser(const std::string& destination, const BusMessage& msg) override;
  void UnregisterTopic(const std::string& path) override;
  std::string UserId() const override { return user_id_; }

 private:
  struct Subscription;
  struct Pending {
    std::string id;
    std::string subscription;
    BusMessage msg;
  };

  void HandleFrame(const Frame& f);
  void OnConnect(const Frame& f);
  void OnSend(const Frame& f);
  void OnSubscribe(const Frame& f);
  void OnUnsubscribe(const Frame& f);
  void OnAck(const Frame& f, bool ack);
  void OnDisconnect(const Frame& f);

  bool NegotiateVersion(const Frame& f);
  bool Allowed(const std::shared_ptr<const Server::RouteEntry>& entry) const;
  // The MESSAGE builder; waits for room in the outgoing queue (giving up when `stop` ends).
  void SendFrame(const std::string& destination, const std::string& client_id,
                 const BusMessage& msg, std::stop_token stop);
  void Put(std::string_view command, std::vector<std::pair<std::string, std::string>> headers,
           std::string_view body, std::stop_token stop);
  void Acknowledge(const Frame& f);
  void SendError(const Frame& f, std::string_view message);

  // Forgets the subscription of `client_id` (session lock held exclusively) and gives it back to
  // be ended once the lock is released.
  std::shared_ptr<Subscription> CleanupSubLocked(const std::string& client_id);
  // Ends a subscription: its context, its place in the shared table, its stream.
  void EndSub(const std::shared_ptr<Subscription>& sub);
  void FanOut(const std::shared_ptr<Subscription>& sub);
  void JoinEnded(bool all);
  void End();

  Server& server_;
  std::unique_ptr<WsConn> conn_;
  const std::string user_id_;
  std::stop_source stop_;  // the session's context
  std::atomic<int> version_{10};  // 10, 11 or 12

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::string> sub_ack_modes_;  // client id -> mode
  std::list<Pending> pending_;                                  // oldest first
  std::unordered_map<std::string, std::list<Pending>::iterator> pending_index_;
  std::unordered_map<std::string, std::string> dest_to_sub_id_;   // destination -> client id
  std::unordered_map<std::string, std::shared_ptr<Subscription>> subs_;  // server id -> sub
  std::unordered_map<std::string, std::string> client_to_server_id_;

  // Reader task only: subscriptions that have ended and whose tasks may still run.
  std::vector<std::shared_ptr<Subscription>> ended_;
};

// A random (version 4) UUID in its 36-character text form.
std::string NewUuid();

}  // namespace vorn::websocket
