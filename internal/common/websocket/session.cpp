#include "internal/common/websocket/session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <optional>
#include <random>

#include "internal/platform/log/logger.hpp"

namespace vorn::websocket {

namespace {

constexpr std::string_view kUserPrefix = "/user/";

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The ack modes whose messages wait for an ACK.
bool WaitsForAck(std::string_view mode) { return mode == "client" || mode == "client-individual"; }

const char* VersionText(int v) { return v == 12 ? "1.2" : v == 11 ? "1.1" : "1.0"; }

// Ends a child context when its parent ends.
struct StopChild {
  std::stop_source child;
  void operator()() noexcept { child.request_stop(); }
};

}  // namespace

std::string NewUuid() {
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  uint64_t hi = gen(), lo = gen();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(36, '-');
  size_t pos = 0;
  auto put = [&](uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out[pos++] = kHex[(v >> (4 * i)) & 0xF];
  };
  put(hi >> 32, 8);
  ++pos;
  put(hi >> 16, 4);
  ++pos;
  put(hi, 4);
  ++pos;
  put(lo >> 48, 4);
  ++pos;
  put(lo, 12);
  return out;
}

const std::string& MessageEnds::ContentLength() {
  if (!length_) length_ = std::to_string(msg_.body.size());
  return *length_;
}

const std::string& MessageEnds::End(bool escape) {
  auto& e = ends_[escape ? 1 : 0];
  if (!e) e = EncodeFrameEnd(msg_.headers, msg_.body, escape);
  return *e;
}

bool MessageStream::Put(const BusMessage& m) const {
  if (!sub_) return false;
  MessageEnds ends(m);
  return sub_->Deliver(ends);
}

MessageStream::Offered MessageStream::Offer(const BusMessage& m) const {
  if (!sub_) return Offered::kEnded;
  MessageEnds ends(m);
  return sub_->Offer(ends);
}

void MessageStream::Ready() const {
  if (sub_) sub_->SendHeldReceipt();
}

void Subscription::SendHeldReceipt() {
  if (held_receipt.empty() || receipt_sent.exchange(true)) return;
  if (auto s = session.lock()) s->Put("RECEIPT", {{"receipt-id", held_receipt}}, {}, false);
}

std::shared_ptr<Session> Subscription::LiveSession() const {
  if (stop.stop_requested()) return nullptr;
  auto s = session.lock();
  if (!s || s->stop_.stop_requested()) return nullptr;
  return s;
}

bool Subscription::Deliver(MessageEnds& m, WsConn::WakeList* wake) {
  auto s = LiveSession();
  return s && s->SendFrame(destination, client_id, client_ack, m, wake);
}

MessageStream::Offered Subscription::Offer(MessageEnds& m) {
  auto s = LiveSession();
  if (!s) return MessageStream::Offered::kEnded;
  return s->OfferFrame(destination, client_id, client_ack, m);
}

Session::Session(Server& server, std::string user_id, Post post)
    : server_(server), user_id_(std::move(user_id)), post_(std::move(post)) {}

Session::~Session() = default;

void Session::Start(std::string refusal) {
  conn_->AsyncAccept([self = shared_from_this(), refusal = std::move(refusal)](Status st) {
    self->OnStrand([self, st, refusal] {
      self->accept_pending_ = false;
      if (!st) {
        log::L().Debug("websocket handshake failed", {log::Err(st.error())});
        self->End();
      } else if (self->ended_) {
        // Stopped during the handshake.
      } else if (!refusal.empty()) {
        log::L().Warn(fmt::format("stomp session refused: {} (user {})", refusal, self->user_id_));
        self->Put("ERROR", {{"message", refusal}}, {}, false);
        self->End(1013, "try again later");
      } else {
        self->ReadNext();
      }
      self->MaybeDone();
    });
  });
}

void Session::OnStrand(std::function<void()> fn) {
  post_([self = shared_from_this(), fn = std::move(fn)]() mutable {
    try {
      fn();
    } catch (const std::exception& e) {
      // A failure inside the session ends this session only.
      log::L().Error("stomp session failed", {log::F("user", self->user_id_), log::F("error", e.what())});
      try {
        self->End();
        self->MaybeDone();
      } catch (const std::exception&) {
        self->conn_->Cut();
      }
    }
  });
}

void Session::ConnectionFinished() {
  OnStrand([self = shared_from_this()] {
    self->conn_finished_ = true;
    self->End();
    self->MaybeDone();
  });
}

void Session::MaybeDone() {
  if (reported_ || !ended_ || !conn_finished_ || accept_pending_ || read_pending_) return;
  reported_ = true;
  server_.SessionEnded(this);
}

void Session::Stop() {
  OnStrand([self = shared_from_this()] {
    self->End();
    self->MaybeDone();
  });
}

void Session::ReadNext() {
  read_pending_ = true;
  conn_->AsyncRead([self = shared_from_this()](Result<std::string> msg) {
    self->OnStrand([self, msg = std::move(msg)]() mutable {
      self->read_pending_ = false;
      self->OnMessage(std::move(msg));
      self->MaybeDone();
    });
  });
}

void Session::OnMessage(Result<std::string> msg) {
  if (ended_) return;
  if (!msg) {
    if (msg.error().Is(kErrMessageTooLarge)) {
      // Frames refused for their size are told so before the close.
      Put("ERROR",
          {{"message", fmt::format("message too large: more than {} bytes",
                                   server_.Options().read_message_max)}},
          {}, false);
      return End(1009, "message too big");
    }
    log::L().Debug("websocket session ended", {log::F("user", user_id_), log::Err(msg.error())});
    return End();
  }
  reader_.Feed(*msg);
  while (!ended_) {
    auto f = reader_.Next();
    if (!f) {
      log::L().Debug("stomp frame refused", {log::F("user", user_id_), log::Err(f.error())});
      if (f.error().Is(kErrFrameTooLarge)) {
        Put("ERROR", {{"message", f.error().Text()}}, {}, false);
        return End(1009, "frame too big");
      }
      return End();
    }
    if (!*f) break;
    HandleFrame(**f);
  }
  if (!ended_) ReadNext();
}

void Session::End(uint16_t code, const char* reason) {
  if (ended_) return;
  ended_ = true;
  // The context ends first, so every producer gives up; then the queue takes no more frames.
  stop_.request_stop();
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::unique_lock lk(mu_);
    for (auto& [id, s] : subs_) subs.push_back(s);
    subs_.clear();
    client_to_server_id_.clear();
    dest_to_sub_id_.clear();
    sub_ack_modes_.clear();
    pending_.clear();
    pending_index_.clear();
  }
  for (auto& s : subs) EndSub(s);
  conn_->CloseQueue(code, reason);
}

void Session::HandleFrame(const Frame& f) {
  const std::string& c = f.command;
  if (c == "CONNECT" || c == "STOMP") return OnConnect(f);
  if (c == "SEND") return OnSend(f);
  if (c == "SUBSCRIBE") return OnSubscribe(f);
  if (c == "UNSUBSCRIBE") return OnUnsubscribe(f);
  if (c == "ACK") return OnAck(f, true);
  if (c == "NACK") return OnAck(f, false);
  if (c == "DISCONNECT") return OnDisconnect(f);
  // BEGIN, COMMIT, ABORT and the server's own commands: no transactions here.
  Acknowledge(f);
}

bool Session::NegotiateVersion(const Frame& f) {
  if (!f.HasHeader("accept-version")) return false;
  std::string accept = f.Header("accept-version");
  std::vector<std::string_view> pieces;
  std::string_view rest(accept);
  while (true) {
    size_t comma = rest.find(',');
    pieces.push_back(TrimBlanks(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (auto [text, v] : {std::pair{"1.2", 12}, {"1.1", 11}, {"1.0", 10}}) {
    for (auto p : pieces) {
      if (p == text) {
        version_ = v;
        return true;
      }
    }
  }
  return false;
}

void Session::OnConnect(const Frame& f) {
  if (!NegotiateVersion(f)) return SendError(f, "Unsupported STOMP version requested");
  std::vector<std::pair<std::string, std::string>> h = {{"version", VersionText(version_)},
                                                        {"heart-beat", "0,0"}};
  std::string receipt = f.Header("receipt");
  if (!receipt.empty()) h.emplace_back("receipt-id", receipt);
  Put("CONNECTED", std::move(h), {}, false);
}

bool Session::Allowed(const std::shared_ptr<const Server::RouteEntry>& entry) const {
  return !entry || !entry->user_scoped || entry->owner_id.empty() || entry->owner_id == user_id_;
}

void Session::OnSend(const Frame& f) {
  std::string dest = f.Header("destination");
  auto entry = server_.MatchRouteEntry(dest);
  if (!Allowed(entry)) return SendError(f, fmt::format("access denied: {} is private", dest));
  if (entry && entry->route.handler && entry->route.handler->on_send) {
    BusMessage m;
    for (const auto& [k, v] : f.headers) m.headers[k] = v;
    m.body = f.body;
    Status st;
    try {
      st = entry->route.handler->on_send(stop_.get_token(), *this, m);
    } catch (const std::exception& e) {
      st = Fail(e.what());
    }
    if (!st) return SendError(f, st.error().Text());
  }
  Acknowledge(f);
}

void Session::OnSubscribe(const Frame& f) {
  std::string client_id = f.Header("id");
  std::string dest = f.Header("destination");
  std::string mode = f.Header("ack");
  if (mode.empty()) mode = "auto";
  if (client_id.empty() || dest.empty()) client_id = NewUuid();

  auto entry = server_.MatchRouteEntry(dest);
  if (!Allowed(entry)) return SendError(f, fmt::format("access denied: {} is private", dest));

  auto sub = std::make_shared<Subscription>();
  sub->server_id = NewUuid();
  sub->client_id = client_id;
  sub->destination = dest;
  sub->shared = !StartsWith(dest, kUserPrefix);
  sub->client_ack = WaitsForAck(mode);
  sub->session = weak_from_this();

  std::shared_ptr<Subscription> replaced;
  {
    std::unique_lock lk(mu_);
    const size_t cap = server_.Options().max_subscriptions;
    if (client_to_server_id_.count(client_id) == 0 && subs_.size() >= cap) {
      lk.unlock();
      return SendError(f, fmt::format("too many subscriptions: at most {} per session", cap));
    }
    // A subscription id in use names the new subscription from now on: the earlier one ends, so
    // that nothing keeps arriving under an id the client can no longer unsubscribe.
    if (client_to_server_id_.count(client_id) != 0) replaced = CleanupSubLocked(client_id);
    sub_ack_modes_[client_id] = mode;
    dest_to_sub_id_[dest] = client_id;
    client_to_server_id_[client_id] = sub->server_id;
    subs_[sub->server_id] = sub;
  }
  if (replaced) EndSub(replaced);
  if (sub->shared) server_.AddSharedSub(dest, sub);

  const bool held = entry && entry->route.handler && entry->route.handler->on_subscribe &&
                    entry->route.handler->receipt_when_ready && !f.Header("receipt").empty();
  if (held) sub->held_receipt = f.Header("receipt");
  if (entry && entry->route.handler && entry->route.handler->on_subscribe) {
    Status st;
    try {
      st = entry->route.handler->on_subscribe(sub->stop.get_token(), *this, sub->destination,
                                             MessageStream(sub));
    } catch (const std::exception& e) {
      st = Fail(e.what());
    }
    if (!st) {
      log::L().Warn(fmt::format("[WARN] OnSubscribe error: {}", st.error().Text()));
      // A feed that failed to start will never say it is ready: its RECEIPT goes now.
      if (held) sub->SendHeldReceipt();
    }
  }
  if (!held) Acknowledge(f);
}

std::shared_ptr<Subscription> Session::CleanupSubLocked(const std::string& client_id) {
  auto it = client_to_server_id_.find(client_id);
  if (it == client_to_server_id_.end()) return nullptr;
  std::shared_ptr<Subscription> sub;
  if (auto s = subs_.find(it->second); s != subs_.end()) {
    sub = s->second;
    subs_.erase(s);
  }
  if (sub) {
    auto d = dest_to_sub_id_.find(sub->destination);
    if (d != dest_to_sub_id_.end() && d->second == client_id) dest_to_sub_id_.erase(d);
  }
  client_to_server_id_.erase(it);
  sub_ack_modes_.erase(client_id);
  return sub;
}

void Session::EndSub(const std::shared_ptr<Subscription>& sub) {
  if (sub->shared) server_.RemoveSharedSub(sub->destination, sub);
  sub->stop.request_stop();
}

void Session::OnUnsubscribe(const Frame& f) {
  std::string client_id = f.Header("id");
  if (client_id.empty()) return;
  std::string dest = f.Header("destination");
  std::shared_ptr<Subscription> sub;
  {
    std::unique_lock lk(mu_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->subscription == client_id) {
        pending_index_.erase(it->id);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    sub = CleanupSubLocked(client_id);
  }
  // The subscription ends whole, with or without a "destination" header: no MESSAGE of it
  // is queued after the RECEIPT.
  if (sub) EndSub(sub);
  std::string route_dest = !dest.empty() ? dest : sub ? sub->destination : std::string();
  if (!route_dest.empty()) {
    auto entry = server_.MatchRouteEntry(route_dest);
    if (entry && Allowed(entry) && entry->route.handler && entry->route.handler->on_unsubscribe) {
      try {
        entry->route.handler->on_unsubscribe(stop_.get_token(), *this, route_dest);
      } catch (const std::exception& e) {
        log::L().Warn(fmt::format("[WARN] OnUnsubscribe error: {}", e.what()));
      }
    }
  }
  Acknowledge(f);
}

void Session::OnAck(const Frame& f, bool ack) {
  // STOMP 1.2 names the message in "id", the earlier versions in "message-id".
  std::string id = f.Header("message-id");
  if (id.empty()) id = f.Header("id");
  {
    std::unique_lock lk(mu_);
    auto it = pending_index_.find(id);
    if (it != pending_index_.end()) {
      auto pos = it->second;
      std::string sub = pos->subscription;
      auto mode = sub_ack_modes_.find(sub);
      // In "client" mode an ACK covers every earlier message of its subscription as well.
      if (ack && mode != sub_ack_modes_.end() && mode->second == "client") {
        for (auto p = pending_.begin(); p != pos;) {
          if (p->subscription == sub) {
            pending_index_.erase(p->id);
            p = pending_.erase(p);
          } else {
            ++p;
          }
        }
      }
      pending_index_.erase(it);
      pending_.erase(pos);
    }
  }
  Acknowledge(f);
}

void Session::OnDisconnect(const Frame& f) {
  {
    std::unique_lock lk(mu_);
    pending_.clear();
    pending_index_.clear();
  }
  Acknowledge(f);
}

bool Session::SendFrame(const std::string& destination, const std::string& client_id,
                        bool client_mode, MessageEnds& ends, WsConn::WakeList* wake) {
  std::string id;
  return Queue(MessageFrame(destination, client_id, client_mode, ends, id), true, wake);
}

MessageStream::Offered Session::OfferFrame(const std::string& destination,
                                           const std::string& client_id, bool client_mode,
                                           MessageEnds& ends) {
  // The frame, and the pending entry of a client-acknowledged one, are made only once the queue
  // has taken its place.
  std::string id;
  switch (conn_->Offer([&] { return MessageFrame(destination, client_id, client_mode, ends, id); })) {
    case WsConn::Queued::kYes:
      return MessageStream::Offered::kQueued;
    case WsConn::Queued::kFull:
      return MessageStream::Offered::kFull;
    default:
      return MessageStream::Offered::kEnded;
  }
}

std::string Session::MessageFrame(const std::string& destination, const std::string& client_id,
                                  bool client_mode, MessageEnds& ends, std::string& id) {
  const BusMessage& msg = ends.Message();
  id = NewUuid();
  std::string holder;
  std::string_view dest = ShortDestination(destination, holder);

  if (client_mode) {
    Pending p{id, client_id, msg};
    p.msg.headers["message-id"] = id;
    p.msg.headers["subscription"] = client_id;
    std::string dropped;
    {
      std::unique_lock lk(mu_);
      if (pending_.size() >= server_.Options().pending_cap) {
        dropped = pending_.front().id;
        pending_index_.erase(dropped);
        pending_.pop_front();
      }
      pending_.push_back(std::move(p));
      pending_index_[id] = std::prev(pending_.end());
    }
    if (!dropped.empty()) {
      log::L().Warn(fmt::format("[WARN] pending cap hit, dropped {} (session {})", dropped, user_id_));
    }
  }

  std::pair<std::string_view, std::string_view> h[5];
  size_t n = 0;
  h[n++] = {"destination", dest};
  h[n++] = {"message-id", id};
  h[n++] = {"content-length", ends.ContentLength()};
  if (!client_id.empty()) h[n++] = {"subscription", client_id};
  // The MESSAGE goes out at once; the "ack" value is what a 1.2 client puts in its ACK.
  if (client_mode) h[n++] = {"ack", id};
  const bool escape = version_ != 10;
  return EncodeFrameWithEnd("MESSAGE", {h, n}, ends.End(escape), escape);
}

bool Session::Put(std::string_view command, std::vector<std::pair<std::string, std::string>> headers,
                  std::string_view body, bool droppable) {
  return Queue(EncodeFrame(command, headers, body, version_ != 10), droppable);
}

bool Session::Queue(std::string frame, bool droppable, WsConn::WakeList* wake) {
  switch (conn_->Send(std::move(frame), droppable, wake)) {
    case WsConn::Queued::kYes:
      return true;
    case WsConn::Queued::kClosed:
    case WsConn::Queued::kFull:  // Offer's only
      return false;
    case WsConn::Queued::kDropped:
      if (!droppable) {
        // Replies are never dropped for room: a client that keeps sending frames and never
        // reads their answers is disconnected.
        log::L().Warn(fmt::format(
            "stomp client does not read: its queue is full of replies, disconnected (session {})",
            user_id_));
        conn_->Cut();
        return false;
      }
      CountDropped();
      return false;
    case WsConn::Queued::kDroppedOldest:
      CountDropped();
      return true;
  }
  return false;
}

void Session::CountDropped() {
  uint64_t n = dropped_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == 1 || n % 1000 == 0) {
    log::L().Warn(fmt::format(
        "stomp client too slow: its queue is full, a message was dropped (session {}, {} dropped "
        "so far)",
        user_id_, n));
  }
}

void Session::Acknowledge(const Frame& f) {
  std::string receipt = f.Header("receipt");
  if (receipt.empty()) return;
  Put("RECEIPT", {{"receipt-id", receipt}}, {}, false);
}

void Session::SendError(const Frame& f, std::string_view message) {
  std::vector<std::pair<std::string, std::string>> h = {{"message", std::string(message)}};
  std::string receipt = f.Header("receipt");
  if (!receipt.empty()) h.emplace_back("receipt-id", receipt);
  Put("ERROR", std::move(h), {}, false);
}

Status Session::SendToUser(const std::string& destination, const BusMessage& msg) {
  std::string dest = StartsWith(destination, kUserPrefix)
                         ? destination
                         : std::string(kUserPrefix) + user_id_ + destination;
  std::string holder;
  std::string key(ShortDestination(dest, holder));
  std::string client_id;
  bool client_mode;
  {
    std::shared_lock lk(mu_);
    auto it = dest_to_sub_id_.find(key);
    if (it == dest_to_sub_id_.end()) {
      return Failf("no active subscription for destination: {}", key);
    }
    client_id = it->second;
    auto mode = sub_ack_modes_.find(client_id);
    client_mode = mode != sub_ack_modes_.end() && WaitsForAck(mode->second);
  }
  MessageEnds ends(msg);
  SendFrame(dest, client_id, client_mode, ends);
  return {};
}

std::string_view Session::ShortDestination(std::string_view d, std::string& holder) const {
  const size_t n = kUserPrefix.size() + user_id_.size();
  if (d.size() > n && StartsWith(d, kUserPrefix) &&
      d.compare(kUserPrefix.size(), user_id_.size(), user_id_) == 0 && d[n] == '/') {
    holder = std::string(kUserPrefix) + std::string(d.substr(n + 1));
    return holder;
  }
  return d;
}

Status Session::Broadcast(const std::string& destination, const BusMessage& msg) {
  server_.Broadcast(destination, msg);
  return {};
}

Status Session::RegisterTopic(const std::string& path, CommandHandlers handlers) {
  Server::RouteEntry e;
  e.route.path = path;
  e.route.handler = std::move(handlers);
  e.user_scoped = true;
  e.owner_id = user_id_;
  return server_.RegisterEntry(path, std::move(e));
}

void Session::UnregisterTopic(const std::string& path) { server_.Unregister(path); }

}  // namespace vorn::websocket
