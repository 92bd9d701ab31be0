// The STOMP-over-WebSocket server behind GET "/streams": the route table that the areas fill, the
// shared subscriptions, and one session per accepted connection. Areas never see frames: they
// exchange BusMessage values with the server and act on the calling session through its
// StompContext.
//
// Contexts are stop tokens: a session's ends when its connection ends, a subscription's when the
// client unsubscribes or the session ends.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/platform/base/chan.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::http {
class Context;
class UpgradedConnection;
}  // namespace vorn::http

namespace vorn::websocket {

// The unit that crosses the server.
struct BusMessage {
  std::map<std::string, std::string> headers;
  std::string body;
};

// The put-only end of a subscription's stream (64 messages).
class MessageStream {
 public:
  explicit MessageStream(std::shared_ptr<Chan<BusMessage>> ch) : ch_(std::move(ch)) {}
  // Waits for room. False when the subscription has ended or `stop` was asked to stop first; the
  // message is then dropped.
  bool Put(BusMessage m, std::stop_token stop) const { return ch_->Put(std::move(m), stop); }

 private:
  std::shared_ptr<Chan<BusMessage>> ch_;
};

class StompContext;

// The callbacks of a route; each may be empty. The server calls on_send, on_subscribe and
// on_unsubscribe; the others are kept for the areas' own use.
struct CommandHandlers {
  std::function<Status(std::stop_token, StompContext&, const BusMessage&)> on_connect = nullptr;
  // Runs on the session's reader task: a slow one delays the session's next frame.
  std::function<Status(std::stop_token, StompContext&, const BusMessage&)> on_send = nullptr;
  // Runs on a task of its own with the subscription's context; puts messages into `stream` and
  // returns once the context has ended. The stream is closed only after it has returned.
  std::function<Status(std::stop_token, StompContext&, const std::string& destination,
                       MessageStream stream)>
      on_subscribe = nullptr;
  // Runs on the session's reader task.
  std::function<void(std::stop_token, StompContext&, const std::string& destination)>
      on_unsubscribe = nullptr;
  std::function<void(std::stop_token, StompContext&)> on_disconnect = nullptr;
  std::function<void(std::stop_token, StompContext&, const std::string&)> on_ack = nullptr;
  std::function<void(std::stop_token, StompContext&, const std::string&)> on_nack = nullptr;
};

struct TopicRoute {
  std::string path;                        // the exact destination
  std::optional<CommandHandlers> handler = std::nullopt;  // may be absent
};

// What a callback can do to the session that called it.
class StompContext {
 public:
  virtual ~StompContext() = default;
  // The server's Broadcast; always succeeds.
  virtual Status Broadcast(const std::string& destination, const BusMessage& msg) = 0;
  // A route owned by this session's user: "route already registered: %s" when the path is taken.
  virtual Status RegisterTopic(const std::string& path, CommandHandlers handlers) = 0;
  // A MESSAGE to this session's subscription of the user destination; "no active subscription for
  // destination: %s" when there is none.
  virtual Status SendToUser(const std::string& destination, const BusMessage& msg) = 0;
  // Removes the route of `path`, whoever registered it.
  virtual void UnregisterTopic(const std::string& path) = 0;
  virtual std::string UserId() const = 0;
};

struct ServerOptions {
  // The host name of the desktop shell's webview (origin "vorn://localhost").
  std::string webview_host = "localhost";
  size_t read_message_max = 32768;  // bytes per incoming WebSocket message
  size_t outgoing_queue = 128;      // frames waiting for the writer, per session
  size_t subscription_stream = 64;  // messages per subscription
  size_t pending_cap = 5000;        // pending messages of "client" subscriptions, per session
  size_t frame_piece = 4096;        // longest WebSocket message a frame is written in
  size_t compress_from = 512;       // outgoing messages from this size are compressed
};

class Session;

class Server {
 public:
  explicit Server(ServerOptions opts = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A server route: user-scoped when the path begins with "/user/", never with an owner. Fails
  // with "route already registered: %s" when the path is taken; the route there stays.
  Status Register(TopicRoute route);
  // Removes the route of `path`, if any.
  void Unregister(const std::string& path);
  // Offers `msg` to every shared subscription of `destination`; a full stream misses it. Never
  // waits.
  void Broadcast(const std::string& destination, const BusMessage& msg);

  // GET "/streams": 401 "missing userId" without the request value "userId", 403 for a refused
  // origin; otherwise the connection is taken over as a WebSocket and served until it ends.
  Status HandleWS(http::Context& c);

  // Refuses new connections, ends every session and waits for all their tasks. Call it before the
  // HTTP server's I/O threads stop (Server::OnShutdown).
  void Shutdown();

  // Observation for tests and benchmarks.
  size_t SessionCount() const;
  size_t SharedSubscriptionCount(const std::string& destination) const;
  bool HasRoute(const std::string& path) const;

  const ServerOptions& Options() const { return opts_; }

 private:
  friend class Session;
  struct RouteEntry {
    TopicRoute route;
    bool user_scoped = false;
    std::string owner_id;  // empty for a server route
  };
  struct Registry;

  Status RegisterEntry(const std::string& path, RouteEntry entry);
  // The entry registered under exactly `destination`, or null.
  std::shared_ptr<const RouteEntry> MatchRouteEntry(const std::string& destination) const;
  void AddSharedSub(const std::string& destination, const std::shared_ptr<Chan<BusMessage>>& s);
  void RemoveSharedSub(const std::string& destination, const std::shared_ptr<Chan<BusMessage>>& s);
  void Accept(std::unique_ptr<http::UpgradedConnection> conn, std::string user_id,
              std::string subprotocol);
  void SessionEnded(Session* s);

  ServerOptions opts_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const RouteEntry>> routes_;
  mutable std::mutex sub_mu_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Chan<BusMessage>>>> shared_subs_;
  std::unique_ptr<Registry> registry_;
};

// The handshake rules, exposed for tests.
namespace handshake {
// The chosen subprotocol among the offered ones ("Sec-WebSocket-Protocol" values, comma-separated):
// the first of "v12.stomp", "v11.stomp", "v10.stomp" that the client offers, compared without
// regard to case, in the client's spelling; "" when it offers none of them.
std::string SelectSubprotocol(const std::vector<std::string>& offered);
// True when the request has no Origin, its Origin host equals the request's Host, or its Origin
// host is the webview's host name (letter case ignored).
bool OriginAllowed(std::string_view origin, std::string_view host, std::string_view webview_host);
}  // namespace handshake

}  // namespace vorn::websocket
