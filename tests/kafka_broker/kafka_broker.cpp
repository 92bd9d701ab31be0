// The network side of the test broker: listeners, one thread per connection, TLS, the SASL gate,
// and the test's controls (faults, delays, brokers down, the request record).
#include "tests/kafka_broker/kafka_broker.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/kafka_broker/cluster_state.hpp"

namespace vorn::testing::kafka {
namespace {

constexpr int32_t kMaxFrame = 100 * 1024 * 1024;  // socket.request.max.bytes

// Blocking reads and writes over a plain or TLS socket.
class Stream {
 public:
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  bool ReadExact(void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t got = ssl_ ? SSL_read(ssl_, p, static_cast<int>(n)) : ::recv(fd_, p, n, 0);
      if (got <= 0) {
        if (!ssl_ && got < 0 && errno == EINTR) continue;
        return false;
      }
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  bool WriteAll(const std::string& data) {
    const char* p = data.data();
    size_t n = data.size();
    while (n > 0) {
      ssize_t put = ssl_ ? SSL_write(ssl_, p, static_cast<int>(n)) : ::send(fd_, p, n, MSG_NOSIGNAL);
      if (put <= 0) {
        if (!ssl_ && put < 0 && errno == EINTR) continue;
        return false;
      }
      p += put;
      n -= static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::string Frame(int32_t correlation, const std::string& body) {
  Writer w;
  w.i32(static_cast<int32_t>(body.size() + 4)).i32(correlation);
  w.out += body;
  return w.out;
}

bool IsTls(Security s) { return s == Security::Ssl || s == Security::SaslSsl; }
bool IsSasl(Security s) { return s == Security::SaslPlaintext || s == Security::SaslSsl; }

}  // namespace

std::optional<Security> ParseSecurity(const std::string& text) {
  if (text == "PLAINTEXT") return Security::Plaintext;
  if (text == "SSL") return Security::Ssl;
  if (text == "SASL_PLAINTEXT") return Security::SaslPlaintext;
  if (text == "SASL_SSL") return Security::SaslSsl;
  return std::nullopt;
}

std::string SecurityName(Security s) {
  switch (s) {
    case Security::Plaintext: return "PLAINTEXT";
    case Security::Ssl: return "SSL";
    case Security::SaslPlaintext: return "SASL_PLAINTEXT";
    case Security::SaslSsl: return "SASL_SSL";
  }
  return "PLAINTEXT";
}

bool KafkaTestCluster::Impl::Listen(Listener& l) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, options.host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return false;
  }
  addr.sin_port = htons(l.port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  l.port = ntohs(addr.sin_port);
  l.fd = fd;
  return true;
}

void KafkaTestCluster::Impl::AcceptLoop() {
  for (;;) {
    std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
    std::vector<std::pair<int, size_t>> owners{{0, 0}};
    {
      std::lock_guard lk(mu);
      if (stopping) return;
      for (const auto& n : nodes)
        for (size_t i = 0; i < n.listeners.size(); ++i)
          if (n.listeners[i].fd >= 0) {
            fds.push_back({n.listeners[i].fd, POLLIN, 0});
            owners.emplace_back(n.id, i);
          }
      ++acceptor_epoch;
      cv.notify_all();
    }
    {
      // Threads of closed connections are joined here.
      std::lock_guard lk(conn_mu);
      for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->finished) {
          (*it)->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      char buf[64];
      while (::read(wake[0], buf, sizeof buf) > 0) {
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      {
        std::lock_guard lk(mu);
        if (stopping || !Alive(owners[i].first)) {
          ::close(fd);
          continue;
        }
      }
      auto conn = std::make_unique<Connection>();
      conn->fd = fd;
      conn->broker = owners[i].first;
      Connection* raw = conn.get();
      std::lock_guard lk(conn_mu);
      raw->thread = std::thread([this, raw, fd, broker = owners[i].first, listener = owners[i].second] {
        Serve(raw, fd, broker, listener);
      });
      connections.push_back(std::move(conn));
    }
  }
}

void KafkaTestCluster::Impl::Serve(Connection* c, int fd, int broker, size_t listener) {
  ConnState conn;
  conn.broker = broker;
  conn.listener = listener;
  {
    std::lock_guard lk(mu);
    conn.security = NodeById(broker)->listeners[listener].security;
  }
  SSL* ssl = nullptr;
  if (IsTls(conn.security)) {
    ssl = SSL_new(this->ssl);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      ssl = nullptr;
      conn.security = Security::Plaintext;
      goto done;
    }
  }
  {
    Stream s(fd, ssl);
    for (;;) {
      uint8_t size_buf[4];
      if (!s.ReadExact(size_buf, 4)) break;
      int32_t size = static_cast<int32_t>((uint32_t{size_buf[0]} << 24) | (uint32_t{size_buf[1]} << 16) |
                                          (uint32_t{size_buf[2]} << 8) | size_buf[3]);
      if (size < 0 || size > kMaxFrame) break;
      std::string frame(static_cast<size_t>(size), '\0');
      if (!s.ReadExact(frame.data(), frame.size())) break;

      if (conn.raw_sasl_next) {
        // After SaslHandshake v0 the tokens travel without a request header.
        conn.raw_sasl_next = false;
        SaslServer::Step step = conn.sasl->Next(frame);
        if (step.failed) break;
        Writer w;
        w.bytes(step.response);
        if (!s.WriteAll(w.out)) break;
        conn.authenticated = step.done;
        if (!step.done) conn.raw_sasl_next = true;
        continue;
      }

      Reader r(frame);
      int16_t key = r.i16(), version = r.i16();
      int32_t correlation = r.i32();
      std::string client_id = r.nullable_str().value_or("");
      const bool flexible = Flexible(key, version);
      if (flexible) r.tags();  // request header v2
      if (!r.ok()) break;
      if (IsSasl(conn.security) && !conn.authenticated && key != api::ApiVersions && key != api::SaslHandshake &&
          key != api::SaslAuthenticate)
        break;  // requests before authentication close the connection

      RecordedRequest record{.broker = broker, .api_key = key, .api_version = version, .client_id = client_id};
      int16_t forced = 0;
      std::chrono::milliseconds delay{0};
      {
        std::lock_guard lk(mu);
        if (auto it = faults.find(key); it != faults.end() && key != api::ApiVersions) {
          forced = it->second.first;
          if (--it->second.second <= 0) faults.erase(it);
        }
        if (auto it = delays.find(key); it != delays.end()) delay = it->second;
        else if (auto all = delays.find(-1); all != delays.end()) delay = all->second;
      }
      Request req{conn, version, forced, client_id, record};
      Reply reply = Handle(key, req, r);
      if (trace) {
        std::string fields;
        for (const auto& [k, v] : record.fields) fields += " " + k + "=" + v;
        std::fprintf(stderr, "kafka_test_broker: broker %d key %d v%d%s%s\n", broker, key, version, fields.c_str(),
                     reply.kind == Reply::Close ? " (closed)" : "");
      }
      if (reply.kind == Reply::Close) break;
      {
        std::unique_lock lk(mu);
        requests.push_back(std::move(record));
        if (delay.count() > 0) cv.wait_for(lk, delay, [&] { return stopping; });
      }
      // Response header v1 carries tagged fields after the correlation id; ApiVersions keeps v0 so
      // that a client can read it whatever version it asked for.
      if (flexible && key != api::ApiVersions) reply.body.insert(0, 1, '\0');
      if (reply.kind == Reply::Send && !s.WriteAll(Frame(correlation, reply.body))) break;
      if (conn.close_after_reply) break;  // a refused login ends the connection
    }
  }
done:
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  {
    std::lock_guard lk(conn_mu);
    ::close(fd);
    c->fd = -1;
  }
  c->finished = true;
}

std::unique_ptr<KafkaTestCluster> KafkaTestCluster::Start(const ClusterOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<KafkaTestCluster> {
    if (error) *error = why;
    return nullptr;
  };
  if (options.brokers < 1 || options.brokers > 3) return fail("brokers must be 1 to 3");
  if (options.listeners.empty()) return fail("no listener");
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->trace = std::getenv("KAFKA_TEST_BROKER_TRACE") != nullptr;
  struct sigaction old{};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
  bool tls = false;
  for (Security s : options.listeners) tls = tls || IsTls(s);
  if (tls) {
    impl->ssl = SSL_CTX_new(TLS_server_method());
    if (!impl->ssl || SSL_CTX_use_certificate_chain_file(impl->ssl, options.tls.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl->ssl, options.tls.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      return fail("cannot load the TLS certificate or key");
    if (!options.tls.ca_file.empty()) {
      if (SSL_CTX_load_verify_locations(impl->ssl, options.tls.ca_file.c_str(), nullptr) != 1)
        return fail("cannot load the TLS CA file");
      SSL_CTX_set_verify(impl->ssl,
                         SSL_VERIFY_PEER | (options.tls.require_client_cert ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                         nullptr);
    }
  }
  for (int id = 1; id <= options.brokers; ++id) {
    Node n{.id = id};
    for (Security s : options.listeners) {
      Listener l{.security = s};
      if (options.first_port != 0)
        l.port = static_cast<uint16_t>(options.first_port + (id - 1) * options.listeners.size() + n.listeners.size());
      if (!impl->Listen(l)) return fail(std::string("cannot listen: ") + std::strerror(errno));
      n.listeners.push_back(l);
    }
    impl->nodes.push_back(std::move(n));
  }
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
  Impl* p = impl.get();
  impl->acceptor = std::thread([p] { p->AcceptLoop(); });
  impl->housekeeper = std::thread([p] {
    std::unique_lock lk(p->mu);
    auto next_retention = SteadyClock::now();
    while (!p->stopping) {
      p->Housekeep();
      if (p->options.retention_check_interval.count() > 0 && SteadyClock::now() >= next_retention) {
        p->EnforceRetention();
        next_retention = SteadyClock::now() + p->options.retention_check_interval;
      }
      p->cv.wait_for(lk, std::chrono::milliseconds(50));
    }
  });
  return std::unique_ptr<KafkaTestCluster>(new KafkaTestCluster(std::move(impl)));
}

KafkaTestCluster::KafkaTestCluster(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KafkaTestCluster::~KafkaTestCluster() = default;

KafkaTestCluster::Impl::~Impl() {
  {
    std::lock_guard lk(mu);
    stopping = true;
    cv.notify_all();
  }
  if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
  if (acceptor.joinable()) acceptor.join();
  if (housekeeper.joinable()) housekeeper.join();
  {
    std::lock_guard lk(conn_mu);
    for (auto& c : connections)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  for (auto& c : connections) c->thread.join();
  connections.clear();
  for (auto& n : nodes)
    for (auto& l : n.listeners)
      if (l.fd >= 0) ::close(l.fd);
  for (int fd : wake)
    if (fd >= 0) ::close(fd);
  if (ssl) SSL_CTX_free(ssl);
}

std::string KafkaTestCluster::Bootstrap(size_t listener) const {
  std::lock_guard lk(impl_->mu);
  std::string out;
  for (const auto& n : impl_->nodes)
    out += (out.empty() ? "" : ",") + impl_->options.host + ":" + std::to_string(n.listeners.at(listener).port);
  return out;
}

std::vector<int> KafkaTestCluster::NodeIds() const {
  std::lock_guard lk(impl_->mu);
  std::vector<int> ids;
  for (const auto& n : impl_->nodes) ids.push_back(n.id);
  return ids;
}

uint16_t KafkaTestCluster::Port(int node_id, size_t listener) const {
  std::lock_guard lk(impl_->mu);
  const Node* n = impl_->NodeById(node_id);
  return n ? n->listeners.at(listener).port : 0;
}

bool KafkaTestCluster::CreateTopic(const TopicSpec& t) {
  std::lock_guard lk(impl_->mu);
  if (impl_->AddTopic(t.name, t.partitions, t.replication_factor, {}, t.configs, true, nullptr) != 0) return false;
  impl_->topics[t.name].internal = t.internal;
  return true;
}

bool KafkaTestCluster::CreatePartitions(const std::string& topic, int total) {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->topics.find(topic);
  if (it == impl_->topics.end() || total <= static_cast<int>(it->second.partitions.size())) return false;
  impl_->GrowTopic(it->second, static_cast<size_t>(total), {});
  return true;
}

bool KafkaTestCluster::Compact(const std::string& topic) {
  std::lock_guard lk(impl_->mu);
  return impl_->Compact(topic);
}

std::optional<int64_t> KafkaTestCluster::HighWatermark(const std::string& topic, int partition) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->topics.find(topic);
  if (it == impl_->topics.end() || partition < 0 || static_cast<size_t>(partition) >= it->second.partitions.size())
    return std::nullopt;
  return it->second.partitions[static_cast<size_t>(partition)].high_watermark;
}

std::string KafkaTestCluster::GroupState(const std::string& group) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->groups.find(group);
  return it == impl_->groups.end() ? "Dead" : GroupStateName(it->second.state);
}

void KafkaTestCluster::InjectError(int16_t api_key, int16_t error_code, int count) {
  std::lock_guard lk(impl_->mu);
  if (count > 0) impl_->faults[api_key] = {error_code, count};
  else impl_->faults.erase(api_key);
}

void KafkaTestCluster::SetBrokerLagging(int node_id, bool lagging) {
  std::lock_guard lk(impl_->mu);
  for (auto& n : impl_->nodes)
    if (n.id == node_id) n.lagging = lagging;
}

void KafkaTestCluster::SetDelay(int16_t api_key, std::chrono::milliseconds delay) {
  std::lock_guard lk(impl_->mu);
  if (delay.count() > 0) impl_->delays[api_key] = delay;
  else impl_->delays.erase(api_key);
}

void KafkaTestCluster::SetBrokerDown(int node_id, bool down) {
  std::vector<int> to_close;
  {
    std::unique_lock lk(impl_->mu);
    Node* n = nullptr;
    for (auto& node : impl_->nodes)
      if (node.id == node_id) n = &node;
    if (!n || n->down == down) return;
    n->down = down;
    for (auto& l : n->listeners) {
      if (down) {
        to_close.push_back(l.fd);
        l.fd = -1;
      } else {
        impl_->Listen(l);  // the same port again
      }
    }
    impl_->cv.notify_all();
    // The acceptor must have left the old sockets before they are closed.
    uint64_t epoch = impl_->acceptor_epoch;
    (void)!::write(impl_->wake[1], "x", 1);
    impl_->cv.wait(lk, [&] { return impl_->acceptor_epoch > epoch || impl_->stopping; });
  }
  for (int fd : to_close)
    if (fd >= 0) ::close(fd);
  if (down) {
    std::lock_guard lk(impl_->conn_mu);
    for (auto& c : impl_->connections)
      if (c->broker == node_id && c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
}

namespace {

std::optional<int16_t> ApiKeyOf(const std::string& word) {
  static const std::map<std::string, int16_t> names = {
      {"Produce", api::Produce}, {"Fetch", api::Fetch}, {"ListOffsets", api::ListOffsets}, {"Metadata", api::Metadata},
      {"OffsetCommit", api::OffsetCommit}, {"OffsetFetch", api::OffsetFetch}, {"FindCoordinator", api::FindCoordinator},
      {"JoinGroup", api::JoinGroup}, {"Heartbeat", api::Heartbeat}, {"LeaveGroup", api::LeaveGroup},
      {"SyncGroup", api::SyncGroup}, {"DescribeGroups", api::DescribeGroups}, {"ListGroups", api::ListGroups},
      {"SaslHandshake", api::SaslHandshake}, {"ApiVersions", api::ApiVersions}, {"CreateTopics", api::CreateTopics},
      {"DeleteTopics", api::DeleteTopics}, {"DeleteRecords", api::DeleteRecords},
      {"DescribeConfigs", api::DescribeConfigs}, {"AlterConfigs", api::AlterConfigs},
      {"DescribeLogDirs", api::DescribeLogDirs}, {"SaslAuthenticate", api::SaslAuthenticate},
      {"CreatePartitions", api::CreatePartitions}, {"DeleteGroups", api::DeleteGroups},
      {"IncrementalAlterConfigs", api::IncrementalAlterConfigs}, {"all", -1}};
  if (auto it = names.find(word); it != names.end()) return it->second;
  char* end = nullptr;
  long n = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || n < -1 || n > 1000) return std::nullopt;
  return static_cast<int16_t>(n);
}

std::optional<long> NumberOf(const std::string& word) {
  char* end = nullptr;
  long n = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0') return std::nullopt;
  return n;
}

}  // namespace

std::string KafkaTestCluster::Control(const std::string& line) {
  std::vector<std::string> w;
  for (size_t i = 0; i < line.size();) {
    size_t j = line.find_first_of(" \t\r\n", i);
    if (j == std::string::npos) j = line.size();
    if (j > i) w.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  auto node = [&](size_t at) -> std::optional<int> {
    auto n = at < w.size() ? NumberOf(w[at]) : std::nullopt;
    std::lock_guard lk(impl_->mu);
    if (!n || !impl_->NodeById(static_cast<int>(*n))) return std::nullopt;
    return static_cast<int>(*n);
  };
  if (w.empty()) return "error: empty command";
  const std::string& cmd = w[0];
  if (cmd == "error" && (w.size() == 3 || w.size() == 4)) {
    auto key = ApiKeyOf(w[1]);
    auto code = NumberOf(w[2]);
    auto count = w.size() == 4 ? NumberOf(w[3]) : std::optional<long>(1);
    if (!key || *key < 0 || !code || !count) return "error: usage: error <api> <code> [count]";
    InjectError(*key, static_cast<int16_t>(*code), static_cast<int>(*count));
    return "ok";
  }
  if (cmd == "delay" && w.size() == 3) {
    auto key = ApiKeyOf(w[1]);
    auto ms = NumberOf(w[2]);
    if (!key || !ms || *ms < 0) return "error: usage: delay <api|all> <ms>";
    SetDelay(*key, std::chrono::milliseconds(*ms));
    return "ok";
  }
  if ((cmd == "down" || cmd == "up") && w.size() == 2) {
    auto n = node(1);
    if (!n) return "error: no such node";
    SetBrokerDown(*n, cmd == "down");
    return "ok";
  }
  if (cmd == "lag" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
    auto n = node(1);
    if (!n) return "error: no such node";
    SetBrokerLagging(*n, w[2] == "on");
    return "ok";
  }
  if (cmd == "compact" && w.size() == 2) return Compact(w[1]) ? "ok" : "error: no such topic";
  if (cmd == "partitions" && w.size() == 3) {
    auto total = NumberOf(w[2]);
    if (!total) return "error: usage: partitions <topic> <total>";
    return CreatePartitions(w[1], static_cast<int>(*total)) ? "ok" : "error: no such topic or count";
  }
  return "error: unknown command " + cmd;
}

std::vector<RecordedRequest> KafkaTestCluster::Requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->requests;
}

std::vector<RecordedRequest> KafkaTestCluster::Requests(int16_t api_key) const {
  std::lock_guard lk(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests)
    if (r.api_key == api_key) out.push_back(r);
  return out;
}

void KafkaTestCluster::ClearRequests() {
  std::lock_guard lk(impl_->mu);
  impl_->requests.clear();
}

}  // namespace vorn::testing::kafka
