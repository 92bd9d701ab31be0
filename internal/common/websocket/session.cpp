#include "internal/common/websocket/session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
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
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return std::string(buf, 36);
}

struct Session::Subscription {
  std::string server_id;
  std::string client_id;
  std::string destination;
  std::shared_ptr<Chan<BusMessage>> stream;
  std::stop_source stop;  // the subscription's context, ended with the session's
  std::optional<std::stop_callback<StopChild>> link;
  bool shared = false;
  bool has_callback = false;

  // Who closes the stream: the callback task once it has returned, or whoever ends the
  // subscription when the callback has already returned.
  std::mutex mu;
  bool callback_returned = false;
  bool ended = false;
  std::atomic<bool> callback_done{false};

  std::thread fanout;
  std::thread callback;
};

Session::Session(Server& server, std::unique_ptr<WsConn> conn, std::string user_id)
    : server_(server), conn_(std::move(conn)), user_id_(std::move(user_id)) {}

Session::~Session() = default;

void Session::Run() {
  if (auto st = conn_->Accept(); !st) {
    log::L().Debug("websocket handshake failed", {log::Err(st.error())});
    End();
    return;
  }
  FrameReader reader;
  while (!stop_.stop_requested()) {
    auto msg = conn_->Read();
    if (!msg) {
      log::L().Debug("websocket session ended", {log::F("user", user_id_), log::Err(msg.error())});
      break;
    }
    reader.Feed(*msg);
    bool refused = false;
    while (true) {
      auto f = reader.Next();
      if (!f) {
        log::L().Debug("stomp frame refused", {log::F("user", user_id_), log::Err(f.error())});
        refused = true;
        break;
      }
      if (!*f) break;
      HandleFrame(**f);
    }
    if (refused) break;
  }
  End();
}

void Session::Stop() {
  stop_.request_stop();
  conn_->CloseQueue();
}

void Session::End() {
  // The context ends first, so every producer gives up; then the queue takes no more frames.
  stop_.request_stop();
  conn_->CloseQueue();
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
  for (auto& s : subs) {
    EndSub(s);
    ended_.push_back(s);
  }
  JoinEnded(true);
  conn_->WaitClosed(std::chrono::seconds(10));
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
  Put("CONNECTED", std::move(h), {}, stop_.get_token());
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
  JoinEnded(false);

  auto sub = std::make_shared<Subscription>();
  sub->server_id = NewUuid();
  sub->client_id = client_id;
  sub->destination = dest;
  sub->stream = std::make_shared<Chan<BusMessage>>(server_.Options().subscription_stream);
  sub->shared = !StartsWith(dest, kUserPrefix);
  sub->has_callback = entry && entry->route.handler && entry->route.handler->on_subscribe;
  sub->link.emplace(stop_.get_token(), StopChild{sub->stop});

  std::shared_ptr<Subscription> replaced;
  {
    std::unique_lock lk(mu_);
    // A subscription id in use names the new subscription from now on: the earlier one ends, so
    // that nothing keeps arriving under an id the client can no longer unsubscribe.
    if (client_to_server_id_.count(client_id) != 0) replaced = CleanupSubLocked(client_id);
    sub_ack_modes_[client_id] = mode;
    dest_to_sub_id_[dest] = client_id;
    client_to_server_id_[client_id] = sub->server_id;
    subs_[sub->server_id] = sub;
  }
  if (replaced) {
    EndSub(replaced);
    if (replaced->fanout.joinable()) replaced->fanout.join();
    ended_.push_back(replaced);
  }
  if (sub->shared) server_.AddSharedSub(dest, sub->stream);

  if (sub->has_callback) {
    sub->callback = std::thread([this, sub, entry] {
      Status st;
      try {
        st = entry->route.handler->on_subscribe(sub->stop.get_token(), *this, sub->destination,
                                               MessageStream(sub->stream));
      } catch (const std::exception& e) {
        st = Fail(e.what());
      }
      if (!st) log::L().Warn(fmt::format("[WARN] OnSubscribe error: {}", st.error().Text()));
      bool close_now;
      {
        std::lock_guard lk(sub->mu);
        sub->callback_returned = true;
        close_now = sub->ended;
      }
      if (close_now) sub->stream->Close();
      sub->callback_done = true;
    });
  }
  sub->fanout = std::thread([this, sub] { FanOut(sub); });
  Acknowledge(f);
}

void Session::FanOut(const std::shared_ptr<Subscription>& sub) {
  std::stop_token stop = sub->stop.get_token();
  while (auto m = sub->stream->Take(stop)) {
    if (stop.stop_requested()) break;
    SendFrame(sub->destination, sub->client_id, *m, stop);
  }
}

std::shared_ptr<Session::Subscription> Session::CleanupSubLocked(const std::string& client_id) {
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
  sub->stop.request_stop();
  if (sub->shared) server_.RemoveSharedSub(sub->destination, sub->stream);
  bool close_now;
  {
    std::lock_guard lk(sub->mu);
    sub->ended = true;
    close_now = !sub->has_callback || sub->callback_returned;
  }
  if (close_now) sub->stream->Close();
}

void Session::JoinEnded(bool all) {
  for (auto it = ended_.begin(); it != ended_.end();) {
    auto& s = **it;
    if (!all && s.has_callback && !s.callback_done) {
      ++it;
      continue;
    }
    if (s.callback.joinable()) s.callback.join();
    if (s.fanout.joinable()) s.fanout.join();
    it = ended_.erase(it);
  }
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
  // follows the RECEIPT.
  if (sub) {
    EndSub(sub);
    if (sub->fanout.joinable()) sub->fanout.join();
    ended_.push_back(sub);
  }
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

void Session::SendFrame(const std::string& destination, const std::string& client_id,
                        const BusMessage& msg, std::stop_token stop) {
  std::string id = NewUuid();
  std::string dest = destination;
  std::string long_prefix = std::string(kUserPrefix) + user_id_ + "/";
  if (StartsWith(dest, long_prefix)) dest = std::string(kUserPrefix) + dest.substr(long_prefix.size());

  bool client_mode;
  {
    std::shared_lock lk(mu_);
    auto it = sub_ack_modes_.find(client_id);
    client_mode = it != sub_ack_modes_.end() &&
                  (it->second == "client" || it->second == "client-individual");
  }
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

  std::vector<std::pair<std::string, std::string>> h;
  h.reserve(5 + msg.headers.size());
  h.emplace_back("destination", std::move(dest));
  h.emplace_back("message-id", id);
  h.emplace_back("content-length", std::to_string(msg.body.size()));
  if (!client_id.empty()) h.emplace_back("subscription", client_id);
  // The MESSAGE goes out at once; the "ack" value is what a 1.2 client puts in its ACK.
  if (client_mode) h.emplace_back("ack", id);
  for (const auto& [k, v] : msg.headers) h.emplace_back(k, v);
  Put("MESSAGE", std::move(h), msg.body, stop);
}

void Session::Put(std::string_view command, std::vector<std::pair<std::string, std::string>> headers,
                  std::string_view body, std::stop_token stop) {
  conn_->Send(EncodeFrame(command, headers, body, version_ != 10), stop);
}

void Session::Acknowledge(const Frame& f) {
  std::string receipt = f.Header("receipt");
  if (receipt.empty()) return;
  Put("RECEIPT", {{"receipt-id", receipt}}, {}, stop_.get_token());
}

void Session::SendError(const Frame& f, std::string_view message) {
  std::vector<std::pair<std::string, std::string>> h = {{"message", std::string(message)}};
  std::string receipt = f.Header("receipt");
  if (!receipt.empty()) h.emplace_back("receipt-id", receipt);
  Put("ERROR", std::move(h), {}, stop_.get_token());
}

Status Session::SendToUser(const std::string& destination, const BusMessage& msg) {
  std::string dest = StartsWith(destination, kUserPrefix)
                         ? destination
                         : std::string(kUserPrefix) + user_id_ + destination;
  std::string long_prefix = std::string(kUserPrefix) + user_id_ + "/";
  std::string key =
      StartsWith(dest, long_prefix) ? std::string(kUserPrefix) + dest.substr(long_prefix.size()) : dest;
  std::string client_id;
  {
    std::shared_lock lk(mu_);
    auto it = dest_to_sub_id_.find(key);
    if (it == dest_to_sub_id_.end()) {
      return Failf("no active subscription for destination: {}", key);
    }
    client_id = it->second;
  }
  SendFrame(dest, client_id, msg, stop_.get_token());
  return {};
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
