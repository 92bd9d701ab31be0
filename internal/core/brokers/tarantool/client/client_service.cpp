/*
 * Turns a broker's URL into a dial address and keeps one open connection per broker for reuse.
 * Three locks share the work: cache_mu_ guards the map, an entry's connect_mu lets one caller at a
 * time open its connection, and its mu guards the connection pointer. Where locks nest, they are
 * taken in the order connect_mu, cache_mu_, mu. Cleaning closes connections that callers may still
 * hold, whose requests then fail.
 */
#include "internal/core/brokers/tarantool/client/client_service.hpp"

#include <boost/url/parse.hpp>

#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {

Result<std::string> ParseTarantoolURL(std::string_view raw) {
  size_t b = raw.find_first_not_of(" \t\n\r\v\f");
  if (b == std::string_view::npos) return Fail("tarantool URL cannot be empty");
  size_t e = raw.find_last_not_of(" \t\n\r\v\f");
  std::string_view text = raw.substr(b, e - b + 1);
  // Text without a scheme goes through unchecked, so "db1" stays without a port and fails when it
  // is dialled.
  if (text.find("://") == std::string_view::npos) return std::string(text);
  auto url = boost::urls::parse_uri_reference(text);
  if (!url) return Failf("parse {}: {}", Quote(text), url.error().message());
  std::string host(url->encoded_host_address());
  if (url->host_type() == boost::urls::host_type::ipv6) {
    // The host without its brackets, bracketed again for the dial.
  } else if (host.empty()) {
    return Failf("host is missing in tarantool URL: {}", text);
  }
  std::string port = url->has_port() && !url->port().empty() ? std::string(url->port()) : "3301";
  if (url->host_type() == boost::urls::host_type::ipv6) {
    std::string bare(url->host_ipv6_address().to_string());
    return "[" + bare + "]:" + port;
  }
  return host + ":" + port;
}

ClientService::ClientService(log::Logger* logger, ConnectOptions defaults)
    : logger_(logger), defaults_(std::move(defaults)) {}

std::shared_ptr<Connection> ClientService::Usable(Entry& e) {
  std::lock_guard lk(e.mu);
  if (e.conn && e.conn->Connected()) return e.conn;
  return nullptr;
}

Result<std::shared_ptr<Connection>> ClientService::CreateClient(std::stop_token stop,
                                                                const TarantoolBroker& broker) {
  VORN_ASSIGN_OR_RETURN(std::string address, ParseTarantoolURL(broker.url));
  ConnectOptions o = defaults_;
  o.address = std::move(address);
  o.user = broker.username;
  o.password = broker.password;
  return Connection::Open(o, stop);
}

Result<std::shared_ptr<Connection>> ClientService::GetClient(std::stop_token stop,
                                                             const TarantoolBroker& broker) {
  const std::string key = Key(broker);
  std::shared_ptr<Entry> entry;
  {
    std::shared_lock lk(cache_mu_);
    if (auto it = cache_.find(key); it != cache_.end()) entry = it->second;
  }
  if (entry) {
    if (auto c = Usable(*entry)) return c;
  } else {
    // The shared lock was dropped in between, so another caller may have added the entry by now;
    // try_emplace then yields that one.
    std::unique_lock lk(cache_mu_);
    auto [it, inserted] = cache_.try_emplace(key);
    if (inserted) {
      it->second = std::make_shared<Entry>();
      if (cache_.size() > kMaxCachedConnections) {
        for (auto other = cache_.begin(); other != cache_.end(); ++other) {
          if (other->first == key) continue;
          std::lock_guard elk(other->second->mu);
          if (other->second->conn) other->second->conn->Close();
          cache_.erase(other);
          break;
        }
      }
    }
    entry = it->second;
  }
  std::lock_guard connect_lk(entry->connect_mu);
  if (auto c = Usable(*entry)) return c;  // another caller opened it meanwhile
  VORN_ASSIGN_OR_RETURN(std::shared_ptr<Connection> fresh, CreateClient(stop, broker));
  {
    // The entry is checked and filled under one hold of the cache lock, so a clean, which needs it
    // exclusively, cannot slip between and leave an open connection behind in a removed entry. The
    // pointer comparison also catches a key that was cleaned and then added anew.
    std::shared_lock lk(cache_mu_);
    auto it = cache_.find(key);
    if (it == cache_.end() || it->second != entry) {
      // The entry was cleaned while this connection opened: hand it out, uncached, once.
      return fresh;
    }
    std::lock_guard elk(entry->mu);
    entry->conn = fresh;
  }
  if (logger_) logger_->Info("created new tarantool client", {log::F("broker", broker.name)});
  return fresh;
}

void ClientService::CleanCacheByBroker(const TarantoolBroker& broker) {
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock lk(cache_mu_);
    auto it = cache_.find(Key(broker));
    if (it == cache_.end()) return;
    entry = std::move(it->second);
    cache_.erase(it);
  }
  // Closing happens after the cache lock is released, on an entry no new lookup can find. A caller
  // still using the connection keeps the object alive but gets errors from it.
  std::lock_guard elk(entry->mu);
  if (entry->conn) entry->conn->Close();
  if (logger_)
    logger_->Debug("removed tarantool client from cache", {log::F("broker", broker.name)});
}

void ClientService::CleanAll() {
  std::unordered_map<std::string, std::shared_ptr<Entry>> old;
  {
    std::unique_lock lk(cache_mu_);
    // The swap empties the cache in one step; a connection still opening then finds its entry gone
    // and is not cached.
    old.swap(cache_);
  }
  for (auto& [key, entry] : old) {
    std::lock_guard elk(entry->mu);
    if (entry->conn) entry->conn->Close();
  }
}

size_t ClientService::CachedCount() const {
  std::shared_lock lk(cache_mu_);
  size_t n = 0;
  for (const auto& [key, entry] : cache_) {
    std::lock_guard elk(entry->mu);
    // A connection that has since closed still counts; an entry still waiting for its first one
    // does not.
    if (entry->conn) ++n;
  }
  return n;
}

Status ClientService::CheckConnect(std::stop_token stop, const TarantoolBroker& broker) {
  auto c = CreateClient(stop, broker);
  if (!c) return FailWrap("failed to connect to tarantool broker", c.error());
  auto ping = (*c)->Ping(stop);
  (*c)->Close();
  if (!ping) return FailWrap("tarantool ping failed", ping.error());
  if (logger_) logger_->Info("connected to tarantool broker", {log::F("broker", broker.name)});
  return {};
}

}  // namespace vorn::tarantool
