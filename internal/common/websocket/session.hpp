// One STOMP session per accepted connection: the reader task that handles frames one at a time on
// the session's strand, the subscriptions, and the MESSAGE builder. No thread belongs to a session
// or a subscription: frames are handled on a strand of the server's handler threads, reads and
// writes run on the connection's I/O strand, and producers queue MESSAGE frames without waiting.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/common/websocket/server.hpp"
#include "internal/common/websocket/stomp_frame.hpp"
#include "internal/common/websocket/ws_conn.hpp"

namespace vorn::websocket {

class Session;

// One message on its way to many sessions: the end of its MESSAGE frame (its own headers and the
// body) is encoded once for each of the two header forms and shared by every frame built from it.
class MessageEnds {
 public:
  explicit MessageEnds(const BusMessage& m) : msg_(m) {}
  const BusMessage& Message() const { return msg_; }
  const std::string& ContentLength();
  // The encoded end for sessions that escape header text (STOMP 1.1 and 1.2) or not.
  const std::string& End(bool escape);

 private:
  const BusMessage& msg_;
  std::optional<std::string> length_;
  std::optional<std::string> ends_[2];
};

// A live subscription, shared by the session's tables, the server's shared table and the
// MessageStream handed to its subscribe callback.
class Subscription {
 public:
  std::string server_id;
  std::string client_id;
  std::string destination;
  bool shared = false;
  bool client_ack = false;  // "client" or "client-individual": its messages wait for an ACK
  std::stop_source stop;  // the subscription's context; ended with the session's
  std::weak_ptr<Session> session;

  // A MESSAGE frame of the message on the session's outgoing queue; false once the subscription
  // ended. Takes no lock unless the subscription waits for ACKs.
  // With `wake`, an idle writer is woken when `wake` is (see WsConn::Send).
  bool Deliver(MessageEnds& m, WsConn::WakeList* wake = nullptr);
  // The same frame only when the session's queue has room (see MessageStream::Offer).
  MessageStream::Offered Offer(MessageEnds& m);
  // The RECEIPT held for MessageStream::Ready, if any and not sent yet.
  void SendHeldReceipt();
  std::string held_receipt;  // set before the subscribe callback runs
  std::atomic<bool> receipt_sent{false};

 private:
  // The session while both it and the subscription go on.
  std::shared_ptr<Session> LiveSession() const;
};

class Session : public StompContext, public std::enable_shared_from_this<Session> {
 public:
  // `post` runs a function on the session's strand.
  using Post = std::function<void(std::function<void()>)>;
  Session(Server& server, std::string user_id, Post post);
  ~Session() override;

  // Takes the connection, whose `on_finished` must call ConnectionFinished.
  void Attach(std::unique_ptr<WsConn> conn) { conn_ = std::move(conn); }
  void ConnectionFinished();
  // Answers the handshake, then reads and handles frames until the connection ends. A session
  // past the server's bound (`refusal` not empty) only writes an ERROR frame and closes.
  void Start(std::string refusal);
  // Ends the session from outside (server shutdown); returns at once.
  void Stop();

  // StompContext.
  Status Broadcast(const std::string& destination, const BusMessage& msg) override;
  Status RegisterTopic(const std::string& path, CommandHandlers handlers) override;
  Status SendToUser(const std::string& destination, const BusMessage& msg) override;
  void UnregisterTopic(const std::string& path) override;
  std::string UserId() const override { return user_id_; }

 private:
  friend class Subscription;
  struct Pending {
    std::string id;
    std::string subscription;
    BusMessage msg;
  };

  // Runs `fn` on the session's strand; an exception escaping it ends this session.
  void OnStrand(std::function<void()> fn);

  // Strand only.
  void ReadNext();
  void OnMessage(Result<std::string> msg);
  void HandleFrame(const Frame& f);
  void OnConnect(const Frame& f);
  void OnSend(const Frame& f);
  void OnSubscribe(const Frame& f);
  void OnUnsubscribe(const Frame& f);
  void OnAck(const Frame& f, bool ack);
  void OnDisconnect(const Frame& f);
  // Ends every subscription and closes the outgoing queue (the writer then closes the
  // connection with `code`). Only the first call counts.
  void End(uint16_t code = 1000, const char* reason = "closed");

  bool NegotiateVersion(const Frame& f);
  bool Allowed(const std::shared_ptr<const Server::RouteEntry>& entry) const;
  // The MESSAGE builder; never waits. False when the frame was not queued.
  bool SendFrame(const std::string& destination, const std::string& client_id, bool client_mode,
                 MessageEnds& msg, WsConn::WakeList* wake = nullptr);
  // The same frame only within the queue's bound; a refused one waits for no ACK.
  MessageStream::Offered OfferFrame(const std::string& destination, const std::string& client_id,
                                    bool client_mode, MessageEnds& msg);
  // The MESSAGE frame of `msg` under a new `id`, registered to wait for its ACK in client mode.
  std::string MessageFrame(const std::string& destination, const std::string& client_id,
                           bool client_mode, MessageEnds& msg, std::string& id);
  // Queues a frame; a full queue drops its oldest MESSAGE frame (logged), and a session whose
  // queue is full of replies is cut (logged).
  bool Put(std::string_view command, std::vector<std::pair<std::string, std::string>> headers,
           std::string_view body, bool droppable);
  bool Queue(std::string frame, bool droppable, WsConn::WakeList* wake = nullptr);
  // A destination of this user in its short form ("/user/<user id>/x" is "/user/x"); `holder`
  // keeps the text when it differs from `d`.
  std::string_view ShortDestination(std::string_view d, std::string& holder) const;
  // Counts a MESSAGE frame lost to a full queue; the first and every 1000th are logged.
  void CountDropped();
  void Acknowledge(const Frame& f);
  void SendError(const Frame& f, std::string_view message);

  // Forgets the subscription of `client_id` (session lock held exclusively) and gives it back to
  // be ended once the lock is released.
  std::shared_ptr<Subscription> CleanupSubLocked(const std::string& client_id);
  // Ends a subscription: its context and its place in the shared table.
  void EndSub(const std::shared_ptr<Subscription>& sub);

  Server& server_;
  std::unique_ptr<WsConn> conn_;
  const std::string user_id_;
  const Post post_;
  std::stop_source stop_;  // the session's context
  std::atomic<int> version_{10};  // 10, 11 or 12
  std::atomic<uint64_t> dropped_{0};  // MESSAGE frames lost to a full queue

  // Strand only. The server hears of the end (SessionEnded) once the session has ended, the
  // connection is closed, and no handshake or read is outstanding: nothing refers to it then.
  void MaybeDone();
  FrameReader reader_;
  bool ended_ = false;
  bool accept_pending_ = true;
  bool read_pending_ = false;
  bool conn_finished_ = false;
  bool reported_ = false;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::string> sub_ack_modes_;  // client id -> mode
  std::list<Pending> pending_;                                  // oldest first
  std::unordered_map<std::string, std::list<Pending>::iterator> pending_index_;
  std::unordered_map<std::string, std::string> dest_to_sub_id_;   // destination -> client id
  std::unordered_map<std::string, std::shared_ptr<Subscription>> subs_;  // server id -> sub
  std::unordered_map<std::string, std::string> client_to_server_id_;
};

// A random (version 4) UUID in its 36-character text form.
std::string NewUuid();

}  // namespace vorn::websocket
