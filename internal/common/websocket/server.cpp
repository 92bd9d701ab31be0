#include "internal/common/websocket/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <thread>

#include "internal/common/websocket/session.hpp"
#include "internal/common/websocket/ws_conn.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/upgrade.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::websocket {

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace handshake {

std::string SelectSubprotocol(const std::vector<std::string>& offered) {
  std::vector<std::string_view> tokens;
  for (const auto& value : offered) {
    std::string_view rest(value);
    while (true) {
      size_t comma = rest.find(',');
      auto t = TrimBlanks(rest.substr(0, comma));
      if (!t.empty()) tokens.push_back(t);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (std::string_view mine : {"v12.stomp", "v11.stomp", "v10.stomp"}) {
    for (auto t : tokens) {
      if (EqualFold(t, mine)) return std::string(t);
    }
  }
  return {};
}

bool OriginAllowed(std::string_view origin, std::string_view host, std::string_view webview_host) {
  size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = origin.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty()) return false;
  return EqualFold(authority, host) || EqualFold(authority, webview_host);
}

}  // namespace handshake

struct Server::Registry {
  struct Entry {
    std::shared_ptr<Session> session;
    std::thread thread;
  };
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  std::unordered_map<Session*, Entry> live;
  std::vector<std::thread> finished;  // ended sessions' threads, joined later
};

Server::Server(ServerOptions opts) : opts_(std::move(opts)), registry_(std::make_unique<Registry>()) {}

Server::~Server() { Shutdown(); }

Status Server::Register(TopicRoute route) {
  RouteEntry e;
  e.user_scoped = route.path.rfind("/user/", 0) == 0;
  std::string path = route.path;
  e.route = std::move(route);
  return RegisterEntry(path, std::move(e));
}

Status Server::RegisterEntry(const std::string& path, RouteEntry entry) {
  std::unique_lock lk(mu_);
  if (routes_.count(path) != 0) return Failf("route already registered: {}", path);
  routes_.emplace(path, std::make_shared<const RouteEntry>(std::move(entry)));
  return {};
}

void Server::Unregister(const std::string& path) {
  std::unique_lock lk(mu_);
  routes_.erase(path);
}

bool Server::HasRoute(const std::string& path) const {
  std::shared_lock lk(mu_);
  return routes_.count(path) != 0;
}

std::shared_ptr<const Server::RouteEntry> Server::MatchRouteEntry(
    const std::string& destination) const {
  std::shared_lock lk(mu_);
  auto it = routes_.find(destination);
  return it == routes_.end() ? nullptr : it->second;
}

void Server::AddSharedSub(const std::string& destination,
                          const std::shared_ptr<Chan<BusMessage>>& s) {
  std::lock_guard lk(sub_mu_);
  shared_subs_[destination].push_back(s);
}

void Server::RemoveSharedSub(const std::string& destination,
                             const std::shared_ptr<Chan<BusMessage>>& s) {
  std::lock_guard lk(sub_mu_);
  auto it = shared_subs_.find(destination);
  if (it == shared_subs_.end()) return;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), s);
  if (pos != list.end()) list.erase(pos);
  if (list.empty()) shared_subs_.erase(it);
}

void Server::Broadcast(const std::string& destination, const BusMessage& msg) {
  std::lock_guard lk(sub_mu_);
  auto it = shared_subs_.find(destination);
  if (it == shared_subs_.end()) return;
  for (const auto& s : it->second) s->TryPut(msg);  // a full stream misses this one
}

size_t Server::SharedSubscriptionCount(const std::string& destination) const {
  std::lock_guard lk(sub_mu_);
  auto it = shared_subs_.find(destination);
  return it == shared_subs_.end() ? 0 : it->second.size();
}

size_t Server::SessionCount() const {
  std::lock_guard lk(registry_->mu);
  return registry_->live.size();
}

Status Server::HandleWS(http::Context& c) {
  auto user_id = c.Get("userId");
  if (!user_id || user_id->empty()) return c.String(401, "missing userId");
  {
    std::lock_guard lk(registry_->mu);
    if (registry_->closed) return c.String(400, "upgrade failed: server is shutting down");
  }
  const auto& headers = c.Req().headers;
  if (headers.Has("Origin") &&
      !handshake::OriginAllowed(headers.Get("Origin"), c.Req().host, opts_.webview_host)) {
    return c.String(403, "websocket: request origin not allowed");
  }
  std::string proto = handshake::SelectSubprotocol(headers.Values("Sec-WebSocket-Protocol"));
  c.Resp().status = 101;
  // The rest of the handshake (method, Upgrade and Connection tokens, key, version 13) is checked
  // by the WebSocket layer, which answers 400 or 426 itself when it refuses.
  c.Upgrade([this, uid = *user_id, proto](std::unique_ptr<http::UpgradedConnection> conn) {
    Accept(std::move(conn), uid, proto);
  });
  return {};
}

void Server::Accept(std::unique_ptr<http::UpgradedConnection> conn, std::string user_id,
                    std::string subprotocol) {
  std::vector<std::thread> done;
  {
    std::lock_guard lk(registry_->mu);
    if (registry_->closed) return;  // the connection closes as it is dropped
    done.swap(registry_->finished);
    auto ws = std::make_unique<WsConn>(std::move(conn), opts_, std::move(subprotocol));
    auto s = std::make_shared<Session>(*this, std::move(ws), std::move(user_id));
    auto& e = registry_->live[s.get()];
    e.session = s;
    e.thread = std::thread([this, raw = s.get()] {
      raw->Run();
      SessionEnded(raw);
    });
  }
  for (auto& t : done) t.join();
}

void Server::SessionEnded(Session* s) {
  std::shared_ptr<Session> keep;
  {
    std::lock_guard lk(registry_->mu);
    auto it = registry_->live.find(s);
    if (it == registry_->live.end()) return;
    keep = std::move(it->second.session);
    registry_->finished.push_back(std::move(it->second.thread));
    registry_->live.erase(it);
    registry_->cv.notify_all();
  }
}

void Server::Shutdown() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lk(registry_->mu);
    registry_->closed = true;
    for (auto& [p, e] : registry_->live) sessions.push_back(e.session);
  }
  for (auto& s : sessions) s->Stop();
  sessions.clear();
  std::vector<std::thread> done;
  {
    std::unique_lock lk(registry_->mu);
    registry_->cv.wait(lk, [&] { return registry_->live.empty(); });
    done.swap(registry_->finished);
  }
  for (auto& t : done) t.join();
}

}  // namespace vorn::websocket
