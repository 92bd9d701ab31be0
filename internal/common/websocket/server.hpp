// The STOMP-over-WebSocket server behind GET "/streams": the route table that the areas fill, the
// shared subscriptions, and one session per accepted connection. Areas never see frames: they
// exchange BusMessage values with the server and act on the calling session through its
// StompContext.
//
// Contexts are stop tokens: a session's ends when its connection ends, a subscription's when the
// client unsubscribes or the session ends.
#pragma once

#include <chrono>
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

class Subscription;

// The put-only end of a subscription: what a subscribe callback keeps to feed its client. Put
// never waits: the message becomes a MESSAGE frame on the session's outgoing queue at once, and a
// full queue loses its oldest MESSAGE frame for it. Safe from any thread; a copy may outlive the
// session.
class MessageStream {
 public:
  explicit MessageStream(std::shared_ptr<Subscription> sub) : sub_(std::move(sub)) {}
  // False, and the message dropped, once the subscription has ended or the client's queue had no
  // room.
  bool Put(const BusMessage& m) const;
  enum class Offered { kQueued, kFull, kEnded };
  // The message queued only while the session's outgoing queue holds fewer frames than its bound,
  // and then never dropped for room: kFull leaves it to the caller to offer again once the client
  // has read (the producer waits for a slow client instead of losing messages); kEnded once the
  // subscription has ended. Never waits.
  Offered Offer(const BusMessage& m) const;
  // For a route whose RECEIPT waits for its feed (CommandHandlers::receipt_when_ready): the
  // SUBSCRIBE's RECEIPT goes now, after what was put before. Only the first call counts.
  void Ready() const;

 private:
  std::shared_ptr<Subscription> sub_;
};

class StompContext;

// The callbacks of a route; each may be empty. The server calls on_send, on_subscribe and
// on_unsubscribe; the others are kept for the areas' own use.
struct CommandHandlers {
  std::function<Status(std::stop_token, StompContext&, const BusMessage&)> on_connect = nullptr;
  // Runs on the session's reader task (the session's strand of the server's few handler
  // threads): a slow one delays the session's next frame and holds one of those threads.
  std::function<Status(std::stop_token, StompContext&, const BusMessage&)> on_send = nullptr;
  // Runs on the session's reader task with the subscription's context and must return soon (no
  // waiting for the subscription's end): it keeps `stream` and puts into it, from any thread,
  // until the context ends (UNSUBSCRIBE or the end of the session); later puts are dropped.
  std::function<Status(std::stop_token, StompContext&, const std::string& destination,
                       MessageStream stream)>
      on_subscribe = nullptr;
  // The RECEIPT of a SUBSCRIBE waits until on_subscribe's stream says Ready(): a client that waits
  // for it knows the feed has begun (what was sent after it reaches the subscription).
  bool receipt_when_ready = false;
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

// What a callback can do to the session that called it; valid for the duration of the call.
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
  // Origins whose pages may connect besides the backend's own (http:// and the request's Host):
  // compared by scheme, host and port. The start-up passes the HTTP frame's CORS list; the
  // default is the desktop shell's webview.
  std::vector<std::string> allowed_origins = {"vorn://localhost"};
  size_t read_message_max = 32768;  // bytes per incoming WebSocket message
  size_t outgoing_queue = 128;      // frames waiting for the writer, per session
  size_t pending_cap = 5000;        // pending messages of "client" subscriptions, per session
  size_t frame_piece = 4096;        // longest WebSocket message a frame is written in
  size_t compress_from = 512;       // outgoing messages from this size are compressed
  size_t max_sessions = 256;        // live sessions in all; one more gets an ERROR frame
  size_t max_subscriptions = 256;   // live subscriptions per session; one more gets an ERROR frame
  // Threads that handle the frames of every session (each session on a strand of them), started
  // with the first session.
  size_t handler_threads = 2;
  // How long a closing connection may take to write what is queued and finish the close.
  std::chrono::milliseconds close_limit = std::chrono::seconds(10);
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
  // Offers `msg` to every shared subscription of `destination`: a MESSAGE frame on each session's
  // outgoing queue, where a full queue loses its oldest MESSAGE frame. Never waits.
  void Broadcast(const std::string& destination, const BusMessage& msg);

  // GET "/streams": 401 "missing userId" without the request value "userId", 403 for a refused
  // origin; otherwise the connection is taken over as a WebSocket and served until it ends.
  Status HandleWS(http::Context& c);

  // Refuses new connections, ends every session (closed with 1000 "closed") and waits until each
  // connection is closed, then stops the handler threads. Call it before the HTTP server's I/O
  // threads stop (Server::OnShutdown).
  void Shutdown();

  // Observation for tests and benchmarks.
  size_t SessionCount() const;
  size_t SharedSubscriptionCount(const std::string& destination) const;
  bool HasRoute(const std::string& path) const;

  const ServerOptions& Options() const { return opts_; }

 private:
  friend class Session;
  friend class Subscription;
  struct RouteEntry {
    TopicRoute route;
    bool user_scoped = false;
    std::string owner_id;  // empty for a server route
  };
  struct Registry;

  Status RegisterEntry(const std::string& path, RouteEntry entry);
  // The entry registered under exactly `destination`, or null.
  std::shared_ptr<const RouteEntry> MatchRouteEntry(const std::string& destination) const;
  void AddSharedSub(const std::string& destination, const std::shared_ptr<Subscription>& s);
  void RemoveSharedSub(const std::string& destination, const std::shared_ptr<Subscription>& s);
  void Accept(std::unique_ptr<http::UpgradedConnection> conn, std::string user_id,
              std::string subprotocol);
  void SessionEnded(Session* s);

  ServerOptions opts_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const RouteEntry>> routes_;
  mutable std::mutex sub_mu_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Subscription>>> shared_subs_;
  std::unique_ptr<Registry> registry_;
};

// The handshake rules, exposed for tests.
namespace handshake {
// The chosen subprotocol among the offered ones ("Sec-WebSocket-Protocol" values, comma-separated):
// the first of "v12.stomp", "v11.stomp", "v10.stomp" that the client offers, compared without
// regard to case, in the client's spelling; "" when it offers none of them.
std::string SelectSubprotocol(const std::vector<std::string>& offered);
// True when the Origin is the backend's own ("http://" and the request's Host) or one of
// `allowed`, compared by scheme, host and port (scheme and host without regard to case, a missing
// port as the scheme's default). "null" and texts that are no origin are refused.
bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& allowed);
}  // namespace handshake

}  // namespace vorn::websocket
