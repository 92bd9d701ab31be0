// A Kafka-protocol test broker: one to three brokers of one cluster on loopback ports of their own,
// keeping topics, records, configs and consumer groups in memory. It speaks the versions of the
// protocol it advertises through ApiVersions (the non-flexible ones, and flexible ApiVersions and
// ListGroups), SASL PLAIN / SCRAM and TLS.
// Tests start it in-process (`KafkaTestCluster`) or as the program `kafka_test_broker`.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing::kafka {

enum class Security { Plaintext, Ssl, SaslPlaintext, SaslSsl };
// "PLAINTEXT", "SSL", "SASL_PLAINTEXT", "SASL_SSL"; nothing for another text.
std::optional<Security> ParseSecurity(const std::string& text);
std::string SecurityName(Security s);

struct TlsFiles {
  std::string cert_file, key_file;  // PEM, the server's certificate chain and key
  std::string ca_file;              // PEM, clients' certificates are verified against it
  bool require_client_cert = false;
};

struct ClusterOptions {
  int brokers = 1;             // 1 to 3; node ids 1..brokers, the lowest live one is controller
  std::string host = "127.0.0.1";  // the IPv4 address listened on and advertised
  // The first port: node k's listener l takes first_port + (k - 1) * listeners + l, so one
  // listener's brokers sit on consecutive ports. Zero: free ports the system chooses.
  uint16_t first_port = 0;
  std::vector<Security> listeners = {Security::Plaintext};  // one port per broker and listener
  TlsFiles tls;                // for Ssl and SaslSsl listeners
  // SASL users per mechanism ("PLAIN", "SCRAM-SHA-256", "SCRAM-SHA-512"): user -> password.
  std::map<std::string, std::map<std::string, std::string>> sasl_users;
  bool auto_create_topics = false;  // Metadata requests that allow it create unknown topics
  int default_partitions = 1;
  // How often records older than their topic's retention.ms are deleted (log.retention.check.
  // interval.ms); zero, the default, never (a Kafka broker checks every 5 minutes).
  std::chrono::milliseconds retention_check_interval{0};
  std::chrono::milliseconds initial_rebalance_delay{0};
  // Metadata that settles, as on a cluster whose nodes learn of changes from the controller: for
  // this long after a CreateTopics the new topic is UNKNOWN_TOPIC_OR_PARTITION on the other nodes
  // and LEADER_NOT_AVAILABLE on the controller (and its partitions take no records), and a name
  // deleted with DeleteTopics cannot be created again (TOPIC_ALREADY_EXISTS, "marked for
  // deletion"). Zero, the default: every change is seen everywhere at once.
  std::chrono::milliseconds metadata_settle{0};
  // Metadata lists this many more brokers, which are not there (ids from 1001, ports from
  // 20000): a cluster that names more brokers than a client should connect to.
  int phantom_brokers = 0;
};

// One request as the broker decoded it. `fields` holds what tests assert on, such as "topics",
// "group_id", "timestamps" or "allow_auto_topic_creation"; lists are comma-separated.
struct RecordedRequest {
  int broker = 0;
  int16_t api_key = 0, api_version = 0;
  std::string client_id;
  std::map<std::string, std::string> fields;
};

struct TopicSpec {
  std::string name;
  int partitions = 1;
  int replication_factor = 1;
  std::map<std::string, std::string> configs;
  bool internal = false;  // reported as internal in Metadata, like __consumer_offsets
};

class KafkaTestCluster {
 public:
  // Binds every listener; nothing (and the reason in `error`) when that fails. SIGPIPE is ignored
  // from then on (TLS writes to a closed connection would raise it). With KAFKA_TEST_BROKER_TRACE
  // set in the environment every request is logged to standard error.
  static std::unique_ptr<KafkaTestCluster> Start(const ClusterOptions& options,
                                                 std::string* error = nullptr);
  ~KafkaTestCluster();
  KafkaTestCluster(const KafkaTestCluster&) = delete;
  KafkaTestCluster& operator=(const KafkaTestCluster&) = delete;

  // "127.0.0.1:port,..." of every broker on the given listener (index into options.listeners).
  std::string Bootstrap(size_t listener = 0) const;
  std::vector<int> NodeIds() const;
  uint16_t Port(int node_id, size_t listener = 0) const;

  // State set up by the test.
  bool CreateTopic(const TopicSpec& topic);
  // Raises a topic's partition count, as another client's CreatePartitions does; false for an
  // unknown topic or a count not above the current one.
  bool CreatePartitions(const std::string& topic, int total);
  // Runs the log cleaner over a topic now: of the keyed records of each partition only the last of
  // each key stays, and the offsets of the others become gaps (a consumer never sees them). Only
  // uncompressed batches are cleaned. False for an unknown topic.
  bool Compact(const std::string& topic);
  // The high watermark of a partition; nothing for an unknown one.
  std::optional<int64_t> HighWatermark(const std::string& topic, int partition) const;
  // The group's state text ("Empty", "Stable", "PreparingRebalance", "CompletingRebalance",
  // "Dead" for an unknown group).
  std::string GroupState(const std::string& group) const;

  // Faults: the next `count` requests of `api_key` are answered with `error_code` (on every item
  // of the answer) and change nothing.
  void InjectError(int16_t api_key, int16_t error_code, int count = 1);
  // Every answer of `api_key` (-1: of every key) waits `delay` before it is sent.
  void SetDelay(int16_t api_key, std::chrono::milliseconds delay);
  // A broker going down closes its listeners and connections; its partitions move to another
  // live replica or are left without leader. Up listens again on the same ports.
  void SetBrokerDown(int node_id, bool down);
  // A lagging broker stays up and serves, but its replicas drop out of every partition's ISR
  // (Metadata shows the partitions under-replicated; acks=all with min.insync.replicas above the
  // rest is refused NOT_ENOUGH_REPLICAS).
  void SetBrokerLagging(int node_id, bool lagging);

  // One fault or state change given as a line of text, for the program's control socket (the same
  // faults as the calls above); the answer is "ok" or "error: <why>":
  //   error <api> <code> [count]    delay <api|all> <ms>    down <node>    up <node>
  //   lag <node> on|off             compact <topic>          partitions <topic> <total>
  // <api> is a key number or its name ("Produce", "Metadata", ...).
  std::string Control(const std::string& line);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(int16_t api_key) const;
  void ClearRequests();

  struct Impl;

 private:
  explicit KafkaTestCluster(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// API keys the broker serves.
namespace api {
inline constexpr int16_t Produce = 0, Fetch = 1, ListOffsets = 2, Metadata = 3, OffsetCommit = 8,
                         OffsetFetch = 9, FindCoordinator = 10, JoinGroup = 11, Heartbeat = 12,
                         LeaveGroup = 13, SyncGroup = 14, DescribeGroups = 15, ListGroups = 16,
                         SaslHandshake = 17, ApiVersions = 18, CreateTopics = 19,
                         DeleteTopics = 20, DeleteRecords = 21, DescribeConfigs = 32,
                         AlterConfigs = 33, DescribeLogDirs = 35, SaslAuthenticate = 36,
                         CreatePartitions = 37, DeleteGroups = 42, IncrementalAlterConfigs = 44;
}

}  // namespace vorn::testing::kafka
