// The in-memory state of the test cluster, shared by the request handlers and the network side.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kafka_broker/codec.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/kafka_broker/sasl.hpp"

namespace vorn::testing::kafka {

using SteadyClock = std::chrono::steady_clock;

namespace err {
inline constexpr int16_t None = 0, OffsetOutOfRange = 1, CorruptMessage = 2, UnknownTopicOrPartition = 3,
                         LeaderNotAvailable = 5, NotLeaderOrFollower = 6, MessageTooLarge = 10,
                         OffsetMetadataTooLarge = 12, NotEnoughReplicas = 19,
                         CoordinatorNotAvailable = 15, NotCoordinator = 16, InvalidTopic = 17,
                         IllegalGeneration = 22, InconsistentGroupProtocol = 23, InvalidGroupId = 24,
                         UnknownMemberId = 25, RebalanceInProgress = 27, UnsupportedSaslMechanism = 33,
                         IllegalSaslState = 34, UnsupportedVersion = 35, TopicAlreadyExists = 36,
                         InvalidPartitions = 37, InvalidReplicationFactor = 38, InvalidConfig = 40,
                         InvalidRequest = 42, SaslAuthenticationFailed = 58, NonEmptyGroup = 68,
                         GroupIdNotFound = 69, MemberIdRequired = 79;
}

struct Batch {
  int64_t base = 0, last = 0;  // first and last offset
  int64_t max_timestamp = -1;
  std::string bytes;  // the record batch as stored, base offset patched in
};

struct PartitionLog {
  std::vector<int> replicas;  // the first is the preferred leader
  int64_t log_start = 0, high_watermark = 0;
  std::vector<Batch> batches;
};

struct Topic {
  std::vector<PartitionLog> partitions;
  std::map<std::string, std::string> overrides;
  bool internal = false;
  SteadyClock::time_point settled{};  // until then only the controller knows it (no leaders yet)
};

struct JoinResult {
  int16_t error = 0;
  int32_t generation = -1;
  std::string protocol, leader;
  // Filled for the leader only: member id, instance id, protocol metadata.
  struct Peer {
    std::string id;
    std::optional<std::string> instance_id;
    std::string metadata;
  };
  std::vector<Peer> members;
};

struct Member {
  std::string id;
  std::optional<std::string> instance_id;
  std::string client_id, client_host;
  int32_t session_timeout_ms = 10000, rebalance_timeout_ms = 10000;
  std::vector<std::pair<std::string, std::string>> protocols;  // name, metadata
  bool awaiting_join = false;
  std::optional<JoinResult> join_result;
  std::string assignment;
  int32_t synced_generation = -1;
  SteadyClock::time_point last_heartbeat;
};

enum class GroupState { Empty, PreparingRebalance, CompletingRebalance, Stable, Dead };
const char* GroupStateName(GroupState s);

struct CommittedOffset {
  int64_t offset = -1;
  int32_t leader_epoch = -1;
  std::optional<std::string> metadata;
};

struct Group {
  GroupState state = GroupState::Empty;
  std::string protocol_type, protocol, leader;
  int32_t generation = 0;
  std::vector<Member> members;  // in joining order
  std::vector<std::string> pending_ids;  // ids handed out with MEMBER_ID_REQUIRED
  SteadyClock::time_point rebalance_deadline, earliest_completion;
  std::map<std::pair<std::string, int32_t>, CommittedOffset> offsets;

  Member* Find(const std::string& id);
};

struct Listener {
  Security security = Security::Plaintext;
  int fd = -1;
  uint16_t port = 0;
};

struct Node {
  int id = 0;
  bool down = false;
  bool lagging = false;  // up, but its replicas fall behind: out of every ISR
  std::vector<Listener> listeners;
};

// What one connection knows about itself.
struct ConnState {
  int broker = 0;
  size_t listener = 0;
  Security security = Security::Plaintext;
  bool authenticated = false;
  bool close_after_reply = false;
  bool raw_sasl_next = false;  // SaslHandshake v0: the next frame is a bare token
  std::unique_ptr<SaslServer> sasl;
  std::string client_host = "/127.0.0.1";
};

struct Connection {
  int fd = -1;
  int broker = 0;
  std::thread thread;
  std::atomic<bool> finished{false};
};

// One answer: the body after the correlation id, no answer at all (Produce with acks 0), or a
// closed connection.
struct Reply {
  enum Kind { Send, None, Close } kind = Send;
  std::string body;
  static Reply Body(std::string b) { return {Send, std::move(b)}; }
  static Reply Closing() { return {Close, {}}; }
};

struct Request {
  ConnState& conn;
  int16_t version;
  int16_t forced_error;  // non-zero: answer every item with it and change nothing
  std::string client_id;
  RecordedRequest& record;
};

}  // namespace vorn::testing::kafka

namespace vorn::testing::kafka {

struct KafkaTestCluster::Impl {
  ClusterOptions options;
  bool trace = false;

  mutable std::mutex mu;
  std::condition_variable cv;  // any change of records, groups, nodes or `stopping`
  bool stopping = false;
  std::vector<Node> nodes;
  std::map<std::string, Topic> topics;
  std::map<std::string, Group> groups;
  std::map<std::string, SteadyClock::time_point> deleting;  // name -> when it may be created again
  std::map<int, std::map<std::string, std::string>> broker_dynamic;  // node id -> overrides
  std::map<std::string, std::string> cluster_dynamic;               // default for all brokers
  std::map<int16_t, std::pair<int16_t, int>> faults;                 // key -> error, count
  std::map<int16_t, std::chrono::milliseconds> delays;
  std::vector<RecordedRequest> requests;
  int topics_created = 0;
  uint64_t member_seq = 0;
  uint64_t acceptor_epoch = 0;

  SSL_CTX* ssl = nullptr;
  std::mutex conn_mu;
  std::list<std::unique_ptr<Connection>> connections;
  std::thread acceptor, housekeeper;
  int wake[2] = {-1, -1};

  ~Impl();

  // Handlers (cluster_handlers.cpp); `mu` is not held on entry.
  Reply Handle(int16_t key, Request& req, Reader& r);
  // Whether the version of the key is a flexible one (request header v2, response header v1 but
  // for ApiVersions, compact strings and tagged fields in the bodies).
  static bool Flexible(int16_t key, int16_t version);

  // Helpers over the state; `mu` held.
  // Whether `t` is still settling (metadata_settle after its creation).
  bool Settling(const Topic& t) const { return SteadyClock::now() < t.settled; }
  bool Alive(int node) const;
  int LeaderOf(const PartitionLog& p) const;
  // The partition's in-sync replicas: those on live nodes that keep up, in replica order.
  std::vector<int> InSync(const PartitionLog& p) const;
  int Controller() const;
  int CoordinatorFor(const std::string& group) const;
  const Node* NodeById(int id) const;
  int16_t AddTopic(const std::string& name, int partitions, int replication,
                   const std::vector<std::vector<int>>& assignment,
                   const std::map<std::string, std::string>& configs, bool apply,
                   std::string* message);
  // Adds partitions up to `total`: the given replica lists, else as many replicas as the first
  // partition has, spread round-robin.
  void GrowTopic(Topic& t, size_t total, const std::vector<std::vector<int>>& assignment);
  void CompleteRebalance(Group& g);
  void StartRebalance(Group& g, bool from_empty);
  void RemoveMember(Group& g, const std::string& id);
  void Housekeep();
  // A topic entry's value as `node` sees it: the topic's override, else the broker settings it
  // falls back to, else its default.
  std::string TopicSetting(const Topic& t, int node, const std::string& name) const;
  // Compacts a topic as the log cleaner does: of the keyed records of each partition only the last
  // of each key stays (in uncompressed batches); offsets keep their numbers, so gaps appear. Batches
  // left empty go, but for the last one. False for an unknown topic.
  bool Compact(const std::string& topic);
  // Drops the batches older than their topic's retention.ms, as the broker's retention check does.
  void EnforceRetention();

  // Network side (kafka_broker.cpp).
  void AcceptLoop();
  void Serve(Connection* c, int fd, int broker, size_t listener);
  bool Listen(Listener& l);
};

}  // namespace vorn::testing::kafka
