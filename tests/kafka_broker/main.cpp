// kafka_test_broker: the test broker as a program. It prints one line per listener,
// "<SECURITY> <bootstrap>", then serves until SIGINT or SIGTERM.
//   --brokers N               1 to 3 brokers (default 1)
//   --listener SECURITY       PLAINTEXT, SSL, SASL_PLAINTEXT or SASL_SSL; repeatable
//   --user MECHANISM:USER:PASSWORD   a SASL user (PLAIN, SCRAM-SHA-256, SCRAM-SHA-512)
//   --topic NAME[:PARTITIONS[:REPLICATION]]   a topic created at start
//   --internal-topic NAME[:PARTITIONS[:REPLICATION]]   the same, marked internal
//   --tls-cert FILE --tls-key FILE [--tls-ca FILE [--require-client-cert]]
//   --auto-create-topics
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/kafka_broker/kafka_broker.hpp"

using namespace vorn::testing::kafka;

namespace {
int Usage(const std::string& why) {
  std::fprintf(stderr, "kafka_test_broker: %s\n", why.c_str());
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  ClusterOptions o;
  o.listeners.clear();
  std::vector<TopicSpec> topics;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--brokers") o.brokers = std::atoi(value().c_str());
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
  for (size_t i = 0; i < o.listeners.size(); ++i)
    std::printf("%s %s\n", SecurityName(o.listeners[i]).c_str(), cluster->Bootstrap(i).c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  cluster.reset();
  return 0;
}
