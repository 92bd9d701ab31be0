// kafka_test_broker: the test broker as a program. It prints one line per listener,
// "<SECURITY> <bootstrap>", and "CONTROL <host:port>" for its control socket, then serves until
// SIGINT or SIGTERM.
//   --brokers N               1 to 3 brokers (default 1)
//   --host ADDRESS            the IPv4 address listened on and advertised (default 127.0.0.1)
//   --port PORT               the first broker's port; the others follow it (default: free ports)
//   --control-port PORT       the control socket's port (default: a free one); each line sent is a
//                             fault or state change (KafkaTestCluster::Control) answered "ok" or
//                             "error: ...", such as "error Produce 10 2", "delay Fetch 500",
//                             "down 2", "up 2", "lag 3 on", "compact orders"
//   --listener SECURITY       PLAINTEXT, SSL, SASL_PLAINTEXT or SASL_SSL; repeatable
//   --user MECHANISM:USER:PASSWORD   a SASL user (PLAIN, SCRAM-SHA-256, SCRAM-SHA-512)
//   --topic NAME[:PARTITIONS[:REPLICATION]]   a topic created at start
//   --internal-topic NAME[:PARTITIONS[:REPLICATION]]   the same, marked internal
//   --tls-cert FILE --tls-key FILE [--tls-ca FILE [--require-client-cert]]
//   --auto-create-topics
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/kafka_broker/kafka_broker.hpp"

using namespace vorn::testing::kafka;

namespace {
int Usage(const std::string& why) {
  std::fprintf(stderr, "kafka_test_broker: %s\n", why.c_str());
  return 2;
}

// The control socket: one connection at a time, one command a line, one answer a line.
class ControlServer {
 public:
  bool Listen(const std::string& host, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (fd_ < 0 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0)
      return false;
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
  }
  uint16_t port() const { return port_; }
  void Start(KafkaTestCluster* cluster) {
    thread_ = std::thread([this, cluster] { Loop(cluster); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~ControlServer() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  // Waits for `fd` to be readable in short slices; false once stopping.
  bool Readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) return true;
    }
    return false;
  }
  void Loop(KafkaTestCluster* cluster) {
    while (Readable(fd_)) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string buf;
      char chunk[512];
      while (Readable(c)) {
        ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
          std::string answer = cluster->Control(buf.substr(0, nl)) + "\n";
          buf.erase(0, nl + 1);
          if (::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
        }
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
}  // namespace

int main(int argc, char** argv) {
  ClusterOptions o;
  o.listeners.clear();
  std::vector<TopicSpec> topics;
  uint16_t control_port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--brokers") o.brokers = std::atoi(value().c_str());
    else if (a == "--host") o.host = value();
    else if (a == "--port") o.first_port = static_cast<uint16_t>(std::atoi(value().c_str()));
    else if (a == "--control-port") control_port = static_cast<uint16_t>(std::atoi(value().c_str()));
    else if (a == "--listener") {
      auto s = ParseSecurity(value());
      if (!s) return Usage("unknown listener security");
      o.listeners.push_back(*s);
    } else if (a == "--user") {
      std::string v = value();
      size_t a1 = v.find(':'), a2 = a1 == std::string::npos ? a1 : v.find(':', a1 + 1);
      if (a2 == std::string::npos) return Usage("--user wants MECHANISM:USER:PASSWORD");
      o.sasl_users[v.substr(0, a1)][v.substr(a1 + 1, a2 - a1 - 1)] = v.substr(a2 + 1);
    } else if (a == "--topic" || a == "--internal-topic") {
      std::string v = value();
      TopicSpec t;
      t.internal = a == "--internal-topic";
      size_t c1 = v.find(':');
      t.name = v.substr(0, c1);
      if (c1 != std::string::npos) {
        t.partitions = std::atoi(v.c_str() + c1 + 1);
        size_t c2 = v.find(':', c1 + 1);
        if (c2 != std::string::npos) t.replication_factor = std::atoi(v.c_str() + c2 + 1);
      }
      topics.push_back(t);
    } else if (a == "--tls-cert") o.tls.cert_file = value();
    else if (a == "--tls-key") o.tls.key_file = value();
    else if (a == "--tls-ca") o.tls.ca_file = value();
    else if (a == "--require-client-cert") o.tls.require_client_cert = true;
    else if (a == "--auto-create-topics") o.auto_create_topics = true;
    else return Usage("unknown option " + a);
  }
  if (o.listeners.empty()) o.listeners.push_back(Security::Plaintext);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  std::string error;
  auto cluster = KafkaTestCluster::Start(o, &error);
  if (!cluster) return Usage(error);
  for (const auto& t : topics)
    if (!cluster->CreateTopic(t)) return Usage("cannot create topic " + t.name);
  ControlServer control;
  if (!control.Listen(o.host, control_port)) return Usage("cannot listen for control");
  control.Start(cluster.get());
  for (size_t i = 0; i < o.listeners.size(); ++i)
    std::printf("%s %s\n", SecurityName(o.listeners[i]).c_str(), cluster->Bootstrap(i).c_str());
  std::printf("CONTROL %s:%u\n", o.host.c_str(), static_cast<unsigned>(control.port()));
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  control.Stop();  // no command reaches the cluster once it goes
  cluster.reset();
  return 0;
}
