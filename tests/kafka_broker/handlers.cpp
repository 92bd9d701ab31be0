// The request handlers: each decodes its request completely, then applies it under the state lock
// and encodes the answer of the request's version.
#include <sys/time.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

#include "tests/kafka_broker/cluster_state.hpp"
#include "tests/kafka_broker/configs.hpp"

namespace vorn::testing::kafka {
namespace {

using Lock = std::unique_lock<std::mutex>;

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

bool ValidTopicName(const std::string& n) {
  if (n.empty() || n.size() > 249 || n == "." || n == "..") return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// Zig-zag varints of the record format.
bool Varint(Reader& r, int64_t* out) {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (r.left() == 0) return false;
    uint8_t b = static_cast<uint8_t>(r.i8());
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      *out = static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
      return true;
    }
  }
  return false;
}

// Record batch v2 layout: offsets of the fields we read or patch.
constexpr size_t kBatchHeader = 61;
constexpr size_t kMagicAt = 16, kAttributesAt = 21, kLastDeltaAt = 23, kFirstTsAt = 27, kMaxTsAt = 35;

int64_t BeAt(const std::string& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  if (n == 4) return static_cast<int32_t>(v);
  if (n == 2) return static_cast<int16_t>(v);
  return static_cast<int64_t>(v);
}

// The batch's checksum: over everything from its attributes on.
constexpr size_t kCrcAt = 17;
uint32_t BatchCrc(const std::string& b) { return Crc32c(std::string_view(b).substr(kAttributesAt)); }
void PutBe(std::string& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xff);
}

// Splits a Produce request's records into batches; nothing when they are not v2 batches.
std::optional<std::vector<std::string>> SplitBatches(const std::string& records) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < records.size()) {
    if (records.size() - pos < kBatchHeader) return std::nullopt;
    int64_t len = BeAt(records, pos + 8, 4);
    if (len < static_cast<int64_t>(kBatchHeader - 12) || pos + 12 + static_cast<size_t>(len) > records.size())
      return std::nullopt;
    std::string b = records.substr(pos, 12 + static_cast<size_t>(len));
    if (b[kMagicAt] != 2 || BeAt(b, kLastDeltaAt, 4) < 0) return std::nullopt;
    out.push_back(std::move(b));
    pos += 12 + static_cast<size_t>(len);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The records section of a batch, uncompressed: as stored, or inflated for gzip; nothing for
// another codec or an unreadable section.
std::optional<std::string> RecordsSection(const Batch& b) {
  const int codec = static_cast<int>(BeAt(b.bytes, kAttributesAt, 2)) & 0x07;
  if (codec == 0) return b.bytes.substr(kBatchHeader);
  if (codec != 1) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return std::nullopt;
  std::string in = b.bytes.substr(kBatchHeader), out;
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[1 << 14];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

struct BatchRecord {
  int64_t offset = 0, timestamp = 0;
  std::optional<std::string> key;
  std::string bytes;  // the record as stored: its length varint and body
};

// The records of a batch's uncompressed records section; nothing when it is unreadable.
std::optional<std::vector<BatchRecord>> ParseRecords(const Batch& b, const std::string& section) {
  const int64_t first_ts = BeAt(b.bytes, kFirstTsAt, 8);
  std::vector<BatchRecord> out;
  Reader r(section);
  while (r.left() > 0) {
    const size_t start = section.size() - r.left();
    int64_t len = 0, ts_delta = 0, off_delta = 0, key_len = 0;
    if (!Varint(r, &len) || len < 0 || static_cast<size_t>(len) > r.left()) return std::nullopt;
    const size_t body_at = section.size() - r.left();
    std::string body = section.substr(body_at, static_cast<size_t>(len));
    for (int64_t i = 0; i < len; ++i) r.i8();
    Reader rr(body);
    rr.i8();  // attributes
    if (!Varint(rr, &ts_delta) || !Varint(rr, &off_delta) || !Varint(rr, &key_len)) return std::nullopt;
    BatchRecord rec{.offset = b.base + off_delta, .timestamp = first_ts + ts_delta};
    if (key_len >= 0) {
      if (static_cast<size_t>(key_len) > rr.left()) return std::nullopt;
      rec.key = body.substr(body.size() - rr.left(), static_cast<size_t>(key_len));
    }
    rec.bytes = section.substr(start, body_at - start + static_cast<size_t>(len));
    out.push_back(std::move(rec));
  }
  return out;
}

// The first record of `b` at or after `from` whose timestamp is at least `ts`: offset, timestamp.
// A batch of the broker's time (LogAppendTime) or of a codec it cannot read is found by its
// largest timestamp, at its first offset.
std::optional<std::pair<int64_t, int64_t>> FindByTime(const Batch& b, int64_t from, int64_t ts) {
  if (b.max_timestamp < ts) return std::nullopt;
  int attributes = static_cast<int>(BeAt(b.bytes, kAttributesAt, 2));
  std::optional<std::string> section = (attributes & 0x08) != 0 ? std::nullopt : RecordsSection(b);
  if (!section) {
    if (b.last < from) return std::nullopt;
    return std::make_pair(std::max(b.base, from), b.max_timestamp);
  }
  auto records = ParseRecords(b, *section);
  if (!records) return std::nullopt;
  for (const auto& rec : *records)
    if (rec.offset >= from && rec.timestamp >= ts) return std::make_pair(rec.offset, rec.timestamp);
  return std::nullopt;
}

std::string RandomId() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[40];
  snprintf(buf, sizeof buf, "%08llx-%04llx-%012llx", static_cast<unsigned long long>(rng() & 0xffffffff),
           static_cast<unsigned long long>(rng() & 0xffff), static_cast<unsigned long long>(rng() & 0xffffffffffff));
  return buf;
}

struct Partitions {
  std::string topic;
  std::vector<int32_t> ids;
};

}  // namespace

const char* GroupStateName(GroupState s) {
  switch (s) {
    case GroupState::Empty: return "Empty";
    case GroupState::PreparingRebalance: return "PreparingRebalance";
    case GroupState::CompletingRebalance: return "CompletingRebalance";
    case GroupState::Stable: return "Stable";
    case GroupState::Dead: return "Dead";
  }
  return "Dead";
}

Member* Group::Find(const std::string& id) {
  for (auto& m : members)
    if (m.id == id) return &m;
  return nullptr;
}

// ---- helpers over the state (mu held) ----

const Node* KafkaTestCluster::Impl::NodeById(int id) const {
  for (const auto& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

bool KafkaTestCluster::Impl::Alive(int id) const {
  const Node* n = NodeById(id);
  return n && !n->down;
}

std::vector<int> KafkaTestCluster::Impl::InSync(const PartitionLog& p) const {
  // The leader is in sync with itself whatever its node does.
  const int leader = LeaderOf(p);
  std::vector<int> out;
  for (int rep : p.replicas) {
    const Node* n = NodeById(rep);
    if (rep == leader || (n && !n->down && !n->lagging)) out.push_back(rep);
  }
  return out;
}

int KafkaTestCluster::Impl::LeaderOf(const PartitionLog& p) const {
  for (int r : p.replicas)
    if (Alive(r)) return r;
  return -1;
}

int KafkaTestCluster::Impl::Controller() const {
  for (const auto& n : nodes)
    if (!n.down) return n.id;
  return -1;
}

int KafkaTestCluster::Impl::CoordinatorFor(const std::string& group) const {
  std::vector<int> alive;
  for (const auto& n : nodes)
    if (!n.down) alive.push_back(n.id);
  if (alive.empty()) return -1;
  uint32_t h = 2166136261u;  // FNV-1a, the same in the program and in every test
  for (unsigned char c : group) h = (h ^ c) * 16777619u;
  return alive[h % alive.size()];
}

void KafkaTestCluster::Impl::GrowTopic(Topic& t, size_t total, const std::vector<std::vector<int>>& assignment) {
  auto& parts = t.partitions;
  const size_t rf = parts.empty() ? 1 : parts.front().replicas.size();
  for (size_t p = parts.size(), i = 0; p < total; ++p, ++i) {
    PartitionLog log;
    if (!assignment.empty()) log.replicas = assignment[i];
    else
      for (size_t k = 0; k < rf; ++k) log.replicas.push_back(nodes[(p + k) % nodes.size()].id);
    parts.push_back(std::move(log));
  }
}

int16_t KafkaTestCluster::Impl::AddTopic(const std::string& name, int partitions, int replication,
                                         const std::vector<std::vector<int>>& assignment,
                                         const std::map<std::string, std::string>& configs, bool apply,
                                         std::string* message) {
  auto fail = [&](int16_t code, std::string text) {
    if (message) *message = std::move(text);
    return code;
  };
  if (!ValidTopicName(name)) return fail(err::InvalidTopic, "Topic name \"" + name + "\" is illegal");
  if (topics.count(name)) return fail(err::TopicAlreadyExists, "Topic '" + name + "' already exists.");
  int alive = 0;
  for (const auto& n : nodes) alive += n.down ? 0 : 1;
  if (!assignment.empty()) {
    if (partitions != -1 || replication != -1)
      return fail(err::InvalidRequest, "Both numPartitions or replicationFactor and replicasAssignments were set.");
    for (const auto& a : assignment) {
      if (a.empty()) return fail(err::InvalidReplicationFactor, "Replica assignment is empty");
      for (int b : a)
        if (!NodeById(b)) return fail(err::InvalidReplicationFactor, "Unknown broker " + std::to_string(b));
    }
  } else {
    if (partitions == -1) partitions = options.default_partitions;
    if (replication == -1) replication = 1;
    if (partitions <= 0) return fail(err::InvalidPartitions, "Number of partitions must be larger than 0.");
    if (replication <= 0) return fail(err::InvalidReplicationFactor, "Replication factor must be larger than 0.");
    if (replication > alive)
      return fail(err::InvalidReplicationFactor, "Replication factor: " + std::to_string(replication) +
                                                     " larger than available brokers: " + std::to_string(alive) + ".");
  }
  for (const auto& [k, v] : configs) {
    const TopicConfigDef* def = FindTopicConfig(k);
    if (!def) return fail(err::InvalidConfig, "Unknown topic config name: " + k);
    if (!ValidConfigValue(def->type, v))
      return fail(err::InvalidConfig, "Invalid value " + v + " for configuration " + k);
    if (auto why = TopicConfigRefusal(k, v))
      return fail(err::InvalidConfig, "Invalid value " + v + " for configuration " + k + ": " + *why);
  }
  if (!apply) return err::None;
  Topic t;
  t.overrides = configs;
  if (!assignment.empty()) {
    for (const auto& a : assignment) t.partitions.push_back(PartitionLog{.replicas = a});
  } else {
    // Leaders spread round-robin, starting one further for every new topic.
    int start = topics_created;
    for (int p = 0; p < partitions; ++p) {
      PartitionLog log;
      for (int r = 0; r < replication; ++r)
        log.replicas.push_back(nodes[static_cast<size_t>(start + p + r) % nodes.size()].id);
      t.partitions.push_back(std::move(log));
    }
  }
  ++topics_created;
  topics.emplace(name, std::move(t));
  return err::None;
}

void KafkaTestCluster::Impl::StartRebalance(Group& g, bool from_empty) {
  auto now = SteadyClock::now();
  if (g.state == GroupState::CompletingRebalance)
    for (auto& m : g.members) m.synced_generation = -1;
  g.state = GroupState::PreparingRebalance;
  int32_t timeout = 0;
  for (const auto& m : g.members) timeout = std::max(timeout, m.rebalance_timeout_ms);
  g.rebalance_deadline = now + std::chrono::milliseconds(timeout);
  g.earliest_completion = from_empty ? now + options.initial_rebalance_delay : now;
  cv.notify_all();
}

void KafkaTestCluster::Impl::CompleteRebalance(Group& g) {
  g.members.erase(std::remove_if(g.members.begin(), g.members.end(), [](const Member& m) { return !m.awaiting_join; }),
                  g.members.end());
  ++g.generation;
  if (g.members.empty()) {
    g.state = GroupState::Empty;
    g.protocol.clear();
    g.leader.clear();
    cv.notify_all();
    return;
  }
  // The first protocol of the first member that every member supports.
  g.protocol.clear();
  for (const auto& proto : g.members.front().protocols) {
    const std::string& name = proto.first;
    bool all = std::all_of(g.members.begin(), g.members.end(), [&](const Member& m) {
      return std::any_of(m.protocols.begin(), m.protocols.end(), [&](const auto& p) { return p.first == name; });
    });
    if (all) {
      g.protocol = name;
      break;
    }
  }
  if (!g.Find(g.leader)) g.leader = g.members.front().id;
  g.state = GroupState::CompletingRebalance;
  auto now = SteadyClock::now();
  for (auto& m : g.members) {
    JoinResult res{.generation = g.generation, .protocol = g.protocol, .leader = g.leader};
    if (m.id == g.leader)
      for (const auto& o : g.members) {
        std::string meta;
        for (const auto& [name, data] : o.protocols)
          if (name == g.protocol) meta = data;
        res.members.push_back({o.id, o.instance_id, meta});
      }
    m.join_result = std::move(res);
    m.awaiting_join = false;
    m.synced_generation = -1;
    m.last_heartbeat = now;
  }
  cv.notify_all();
}

void KafkaTestCluster::Impl::RemoveMember(Group& g, const std::string& id) {
  g.members.erase(std::remove_if(g.members.begin(), g.members.end(), [&](const Member& m) { return m.id == id; }),
                  g.members.end());
  if (g.members.empty()) {
    g.state = GroupState::Empty;
    ++g.generation;
    g.protocol.clear();
    g.leader.clear();
    cv.notify_all();
  } else if (g.state == GroupState::PreparingRebalance) {
    if (std::all_of(g.members.begin(), g.members.end(), [](const Member& m) { return m.awaiting_join; }))
      CompleteRebalance(g);
  } else {
    StartRebalance(g, false);
  }
}

// A member's session runs from its last heartbeat in every state of the group, a rebalance
// included; one waiting in its JoinGroup is alive. A rebalance completes once every member left
// has joined again, or at its deadline without those that did not.
void KafkaTestCluster::Impl::Housekeep() {
  auto now = SteadyClock::now();
  for (auto& [id, g] : groups) {
    std::vector<std::string> expired;
    for (const auto& m : g.members)
      if (!m.awaiting_join && now - m.last_heartbeat > std::chrono::milliseconds(m.session_timeout_ms))
        expired.push_back(m.id);
    for (const auto& m : expired) RemoveMember(g, m);
    if (g.state == GroupState::PreparingRebalance) {
      bool all = std::all_of(g.members.begin(), g.members.end(), [](const Member& m) { return m.awaiting_join; });
      if ((all && now >= g.earliest_completion) || now >= g.rebalance_deadline) CompleteRebalance(g);
    }
  }
}

// ---- the handlers ----

namespace {

struct Ctx {
  KafkaTestCluster::Impl& c;
  Request& req;
  int16_t v() const { return req.version; }
  int16_t Err(int16_t computed) const { return req.forced_error ? req.forced_error : computed; }
  bool Forced() const { return req.forced_error != 0; }
};

Reply ApiVersionsReply(int16_t version, int16_t error);

// `n` topics, each with its partition ids.
std::vector<Partitions> ReadPartitionIds(Reader& r, int32_t n) {
  std::vector<Partitions> out(static_cast<size_t>(std::max(n, 0)));
  for (auto& t : out) {
    t.topic = r.str();
    t.ids.resize(static_cast<size_t>(r.count()));
    for (auto& p : t.ids) p = r.i32();
  }
  return out;
}

// A nullable list of topics with partition ids: nothing for null (all topics).
std::optional<std::vector<Partitions>> ReadNullablePartitionIds(Reader& r) {
  int32_t n = r.array();
  if (n < 0) return std::nullopt;
  return ReadPartitionIds(r, n);
}

template <class Part>
using TopicList = std::vector<std::pair<std::string, std::vector<Part>>>;

// Topics, each with its partitions, as most requests carry them; `read` decodes one partition
// (given the topic's name).
template <class Part, class Read>
TopicList<Part> ReadTopics(Reader& r, Read read) {
  TopicList<Part> topics(static_cast<size_t>(r.count()));
  for (auto& t : topics) {
    t.first = r.str();
    t.second.resize(static_cast<size_t>(r.count()));
    for (auto& p : t.second) read(t.first, p);
  }
  return topics;
}

template <class Part>
std::string TopicNames(const TopicList<Part>& topics) {
  std::vector<std::string> names;
  for (const auto& t : topics) names.push_back(t.first);
  return Join(names);
}

// ---- Metadata ----
Reply Metadata(Ctx& x, Reader& r) {
  std::optional<std::vector<std::string>> names;
  int32_t n = r.array();
  if (n >= 0 && !(x.v() == 0 && n == 0)) {
    names.emplace();
    for (int32_t i = 0; i < n; ++i) names->push_back(r.str());
  }
  bool auto_create = x.v() < 4;
  if (x.v() >= 4) auto_create = r.boolean();
  if (x.v() >= 8) {
    r.boolean();
    r.boolean();
  }
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = names ? Join(*names) : "*";
  x.req.record.fields["allow_auto_topic_creation"] = auto_create ? "true" : "false";

  Lock lk(x.c.mu);
  auto& c = x.c;
  if (names && auto_create && c.options.auto_create_topics && !x.Forced())
    for (const auto& t : *names)
      if (!c.topics.count(t)) c.AddTopic(t, -1, -1, {}, {}, true, nullptr);
  Writer w;
  if (x.v() >= 3) w.i32(0);
  std::vector<const Node*> alive;
  for (const auto& node : c.nodes)
    if (!node.down) alive.push_back(&node);
  w.array(alive.size() + static_cast<size_t>(c.options.phantom_brokers));
  for (const Node* node : alive) {
    w.i32(node->id).str(c.options.host).i32(node->listeners[x.req.conn.listener].port);
    if (x.v() >= 1) w.nullable_str(std::nullopt);
  }
  for (int i = 0; i < c.options.phantom_brokers; ++i) {
    w.i32(1001 + i).str(c.options.host).i32(20000 + i);
    if (x.v() >= 1) w.nullable_str(std::nullopt);
  }
  if (x.v() >= 2) w.nullable_str(std::string("vornKafkaTestCluster0"));
  if (x.v() >= 1) w.i32(c.Controller());
  std::vector<std::string> list;
  if (names) list = *names;
  else
    for (const auto& [name, _] : c.topics) list.push_back(name);
  w.array(list.size());
  for (const auto& name : list) {
    auto it = c.topics.find(name);
    // A topic still settling: unknown to the nodes the controller has not told yet.
    if (it != c.topics.end() && c.Settling(it->second) && x.req.conn.broker != c.Controller()) it = c.topics.end();
    int16_t code = it == c.topics.end() ? (ValidTopicName(name) ? err::UnknownTopicOrPartition : err::InvalidTopic)
                 : c.Settling(it->second) ? err::LeaderNotAvailable
                                           : err::None;
    w.i16(x.Err(code)).str(name);
    if (x.v() >= 1) w.boolean(it != c.topics.end() && it->second.internal);
    if (it == c.topics.end() || c.Settling(it->second)) {
      w.array(0);  // no partition has a leader yet
    } else {
      const auto& parts = it->second.partitions;
      w.array(parts.size());
      for (size_t p = 0; p < parts.size(); ++p) {
        int leader = c.LeaderOf(parts[p]);
        const std::vector<int> isr = c.InSync(parts[p]);
        std::vector<int> offline;
        for (int rep : parts[p].replicas)
          if (!c.Alive(rep)) offline.push_back(rep);
        w.i16(x.Err(leader < 0 ? err::LeaderNotAvailable : err::None)).i32(static_cast<int32_t>(p)).i32(leader);
        if (x.v() >= 7) w.i32(0);
        w.array(parts[p].replicas.size());
        for (int rep : parts[p].replicas) w.i32(rep);
        w.array(isr.size());
        for (int rep : isr) w.i32(rep);
        if (x.v() >= 5) {
          w.array(offline.size());
          for (int rep : offline) w.i32(rep);
        }
      }
    }
    if (x.v() >= 8) w.i32(INT32_MIN);
  }
  if (x.v() >= 8) w.i32(INT32_MIN);
  return Reply::Body(std::move(w.out));
}

// Finds a partition this broker leads; the error code otherwise.
int16_t LeadPartition(KafkaTestCluster::Impl& c, int broker, const std::string& topic, int32_t p,
                      PartitionLog** out) {
  auto it = c.topics.find(topic);
  if (it == c.topics.end() || p < 0 || static_cast<size_t>(p) >= it->second.partitions.size())
    return err::UnknownTopicOrPartition;
  if (c.Settling(it->second)) return broker == c.Controller() ? err::LeaderNotAvailable : err::UnknownTopicOrPartition;
  PartitionLog& log = it->second.partitions[static_cast<size_t>(p)];
  int leader = c.LeaderOf(log);
  if (leader < 0) return err::LeaderNotAvailable;
  if (leader != broker) return err::NotLeaderOrFollower;
  *out = &log;
  return err::None;
}

// ---- Produce ----
Reply Produce(Ctx& x, Reader& r) {
  r.nullable_str();  // transactional id
  int16_t acks = r.i16();
  r.i32();  // timeout
  struct Part {
    int32_t id;
    std::optional<std::string> records;
  };
  auto topics = ReadTopics<Part>(r, [&](const std::string&, Part& p) {
    p.id = r.i32();
    p.records = r.nullable_bytes();
  });
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = TopicNames(topics);
  x.req.record.fields["acks"] = std::to_string(acks);

  Lock lk(x.c.mu);
  auto& c = x.c;
  Writer w;
  w.array(topics.size());
  for (auto& [name, parts] : topics) {
    w.str(name).array(parts.size());
    for (auto& p : parts) {
      PartitionLog* log = nullptr;
      int16_t code = x.Err(LeadPartition(c, x.req.conn.broker, name, p.id, &log));
      int64_t base = -1, append_time = -1;
      std::optional<std::vector<std::string>> batches;
      const Topic* topic = code == err::None ? &c.topics.at(name) : nullptr;
      if (code == err::None) {
        batches = p.records ? SplitBatches(*p.records) : std::nullopt;
        if (!batches) code = err::CorruptMessage;
      }
      if (code == err::None) {
        // What a broker checks before it appends: each batch's checksum and size, and with acks
        // from all replicas enough of them in sync.
        const int64_t max_bytes = std::stoll(c.TopicSetting(*topic, x.req.conn.broker, "max.message.bytes"));
        for (const auto& bytes : *batches) {
          if (static_cast<uint32_t>(BeAt(bytes, kCrcAt, 4)) != BatchCrc(bytes)) code = err::CorruptMessage;
          else if (static_cast<int64_t>(bytes.size()) > max_bytes) code = err::MessageTooLarge;
          if (code != err::None) break;
        }
        const int64_t min_isr = std::stoll(c.TopicSetting(*topic, x.req.conn.broker, "min.insync.replicas"));
        if (code == err::None && acks == -1 && static_cast<int64_t>(c.InSync(*log).size()) < min_isr)
          code = err::NotEnoughReplicas;
      }
      if (code == err::None) {
        base = log->high_watermark;
        const bool log_append = c.TopicSetting(*topic, x.req.conn.broker, "message.timestamp.type") == "LogAppendTime";
        if (log_append)
          append_time = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
        for (auto& bytes : *batches) {
          Batch b;
          b.base = log->high_watermark;
          b.last = b.base + BeAt(bytes, kLastDeltaAt, 4);
          if (log_append) {
            // The broker's time stands for every record: the batch says so and carries it.
            PutBe(bytes, kAttributesAt, static_cast<uint64_t>(BeAt(bytes, kAttributesAt, 2) | 0x08), 2);
            PutBe(bytes, kMaxTsAt, static_cast<uint64_t>(append_time), 8);
            PutBe(bytes, kCrcAt, BatchCrc(bytes), 4);
          }
          b.max_timestamp = BeAt(bytes, kMaxTsAt, 8);
          PutBe(bytes, 0, static_cast<uint64_t>(b.base), 8);
          b.bytes = std::move(bytes);
          log->high_watermark = b.last + 1;
          log->batches.push_back(std::move(b));
        }
      }
      w.i32(p.id).i16(code).i64(base).i64(append_time);
      if (x.v() >= 5) w.i64(log ? log->log_start : -1);
    }
  }
  w.i32(0);
  c.cv.notify_all();
  if (acks == 0) return {Reply::None, {}};
  return Reply::Body(std::move(w.out));
}

// ---- Fetch ----
Reply Fetch(Ctx& x, Reader& r) {
  r.i32();  // replica id
  int32_t max_wait = r.i32();
  int32_t min_bytes = r.i32();
  int32_t max_bytes = x.v() >= 3 ? r.i32() : INT32_MAX;
  if (x.v() >= 4) r.i8();
  if (x.v() >= 7) {
    r.i32();
    r.i32();
  }
  struct Part {
    int32_t id;
    int64_t offset;
    int32_t max_bytes;
  };
  auto topics = ReadTopics<Part>(r, [&](const std::string&, Part& p) {
    p.id = r.i32();
    if (x.v() >= 9) r.i32();
    p.offset = r.i64();
    if (x.v() >= 5) r.i64();
    p.max_bytes = r.i32();
  });
  if (x.v() >= 7) ReadPartitionIds(r, r.count());  // forgotten topics
  if (x.v() >= 11) r.str();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = TopicNames(topics);
  std::vector<std::string> offsets;  // "topic/partition:offset" of each partition asked
  for (const auto& [name, parts] : topics) {
    for (const auto& p : parts) {
      offsets.push_back(name + "/" + std::to_string(p.id) + ":" + std::to_string(p.offset));
    }
  }
  x.req.record.fields["offsets"] = Join(offsets);
  x.req.record.fields["max_wait_ms"] = std::to_string(max_wait);

  auto& c = x.c;
  Lock lk(c.mu);
  // Long poll: wait until some partition has a record past the asked offset, or an error.
  auto ready = [&] {
    if (c.stopping || x.Forced()) return true;
    int64_t avail = 0;
    for (const auto& [name, parts] : topics)
      for (const auto& p : parts) {
        PartitionLog* log = nullptr;
        if (LeadPartition(c, x.req.conn.broker, name, p.id, &log) != err::None) return true;
        if (p.offset < log->log_start || p.offset > log->high_watermark) return true;
        for (const auto& b : log->batches)
          if (b.last >= p.offset) avail += static_cast<int64_t>(b.bytes.size());
      }
    return min_bytes <= 0 || (avail > 0 && avail >= min_bytes);
  };
  c.cv.wait_for(lk, std::chrono::milliseconds(std::max(max_wait, 0)), ready);
  Writer w;
  if (x.v() >= 1) w.i32(0);
  if (x.v() >= 7) w.i16(0).i32(0);
  w.array(topics.size());
  int64_t budget = max_bytes;
  bool first = true;
  for (const auto& [name, parts] : topics) {
    w.str(name).array(parts.size());
    for (const auto& p : parts) {
      PartitionLog* log = nullptr;
      int16_t code = x.Err(LeadPartition(c, x.req.conn.broker, name, p.id, &log));
      if (code == err::None && (p.offset < log->log_start || p.offset > log->high_watermark))
        code = err::OffsetOutOfRange;
      std::string records;
      if (code == err::None) {
        for (const auto& b : log->batches) {
          if (b.last < p.offset) continue;
          int64_t size = static_cast<int64_t>(b.bytes.size());
          bool fits = static_cast<int64_t>(records.size()) + size <= p.max_bytes && size <= budget;
          if (!fits && !(first && records.empty())) break;
          records += b.bytes;
          budget -= size;
        }
        if (!records.empty()) first = false;
      }
      w.i32(p.id).i16(code).i64(log ? log->high_watermark : -1);
      if (x.v() >= 4) w.i64(log ? log->high_watermark : -1);
      if (x.v() >= 5) w.i64(log ? log->log_start : -1);
      if (x.v() >= 4) w.array(0);
      if (x.v() >= 11) w.i32(-1);
      w.bytes(records);
    }
  }
  return Reply::Body(std::move(w.out));
}

// ---- ListOffsets ----
Reply ListOffsets(Ctx& x, Reader& r) {
  r.i32();
  if (x.v() >= 2) r.i8();
  struct Part {
    int32_t id;
    int64_t timestamp;
  };
  std::vector<std::string> stamps;
  auto topics = ReadTopics<Part>(r, [&](const std::string&, Part& p) {
    p.id = r.i32();
    if (x.v() >= 4) r.i32();
    p.timestamp = r.i64();
    if (x.v() == 0) r.i32();
    stamps.push_back(std::to_string(p.timestamp));
  });
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = TopicNames(topics);
  x.req.record.fields["timestamps"] = Join(stamps);

  auto& c = x.c;
  Lock lk(c.mu);
  Writer w;
  if (x.v() >= 2) w.i32(0);
  w.array(topics.size());
  for (const auto& [name, parts] : topics) {
    w.str(name).array(parts.size());
    for (const auto& p : parts) {
      PartitionLog* log = nullptr;
      int16_t code = x.Err(LeadPartition(c, x.req.conn.broker, name, p.id, &log));
      int64_t offset = -1, ts = -1;
      if (code == err::None) {
        if (p.timestamp == -1) offset = log->high_watermark;
        else if (p.timestamp == -2) offset = log->log_start;
        else
          for (const auto& b : log->batches)
            if (auto hit = FindByTime(b, log->log_start, p.timestamp)) {
              offset = hit->first;
              ts = hit->second;
              break;
            }
      }
      w.i32(p.id).i16(code);
      if (x.v() == 0) {
        if (offset >= 0) w.array(1).i64(offset);
        else w.array(0);
      } else {
        w.i64(ts).i64(offset);
        if (x.v() >= 4) w.i32(offset >= 0 ? 0 : -1);
      }
    }
  }
  return Reply::Body(std::move(w.out));
}

// ---- Topics administration ----
Reply CreateTopics(Ctx& x, Reader& r) {
  struct Spec {
    std::string name;
    int32_t partitions;
    int16_t replication;
    std::vector<std::vector<int>> assignment;
    std::map<std::string, std::string> configs;
  };
  std::vector<Spec> specs(static_cast<size_t>(r.count()));
  std::vector<std::string> names;
  for (auto& s : specs) {
    s.name = r.str();
    s.partitions = r.i32();
    s.replication = r.i16();
    int32_t na = r.count();
    std::vector<std::pair<int32_t, std::vector<int>>> assigned(static_cast<size_t>(na));
    for (auto& [idx, brokers] : assigned) {
      idx = r.i32();
      brokers.resize(static_cast<size_t>(r.count()));
      for (auto& b : brokers) b = r.i32();
    }
    std::sort(assigned.begin(), assigned.end());
    for (auto& a : assigned) s.assignment.push_back(a.second);
    int32_t nc = r.count();
    for (int32_t i = 0; i < nc; ++i) {
      std::string k = r.str();
      auto v = r.nullable_str();
      if (v) s.configs[k] = *v;
    }
    names.push_back(s.name + ":" + std::to_string(s.partitions) + ":" + std::to_string(s.replication));
  }
  r.i32();
  bool validate_only = x.v() >= 1 && r.boolean();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = Join(names);
  x.req.record.fields["validate_only"] = validate_only ? "true" : "false";

  Lock lk(x.c.mu);
  std::set<std::string> seen;
  Writer w;
  if (x.v() >= 2) w.i32(0);
  w.array(specs.size());
  for (const auto& s : specs) {
    std::string message;
    int16_t code = err::InvalidRequest;
    if (!seen.insert(s.name).second) message = "Create topics request from client contains duplicate topic name";
    else if (x.Forced()) code = x.Err(0);
    else if (auto d = x.c.deleting.find(s.name); d != x.c.deleting.end() && SteadyClock::now() < d->second) {
      code = err::TopicAlreadyExists;
      message = "Topic '" + s.name + "' is marked for deletion.";
    } else {
      code = x.c.AddTopic(s.name, s.partitions, s.replication, s.assignment, s.configs, !validate_only, &message);
      if (code == err::None && !validate_only) x.c.topics[s.name].settled = SteadyClock::now() + x.c.options.metadata_settle;
    }
    w.str(s.name).i16(code);
    if (x.v() >= 1) w.nullable_str(code ? std::optional<std::string>(message) : std::nullopt);
  }
  return Reply::Body(std::move(w.out));
}

Reply DeleteTopics(Ctx& x, Reader& r) {
  std::vector<std::string> names(static_cast<size_t>(r.count()));
  for (auto& n : names) n = r.str();
  r.i32();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["topics"] = Join(names);
  auto& c = x.c;
  Lock lk(c.mu);
  Writer w;
  if (x.v() >= 1) w.i32(0);
  w.array(names.size());
  for (const auto& n : names) {
    int16_t code = x.Err(c.topics.count(n) ? err::None : err::UnknownTopicOrPartition);
    if (code == err::None) {
      c.topics.erase(n);
      if (c.options.metadata_settle.count() > 0) c.deleting[n] = SteadyClock::now() + c.options.metadata_settle;
      for (auto& [_, g] : c.groups)
        for (auto it = g.offsets.begin(); it != g.offsets.end();) it = it->first.first == n ? g.offsets.erase(it) : std::next(it);
    }
    w.str(n).i16(code);
  }
  c.cv.notify_all();
  return Reply::Body(std::move(w.out));
}

Reply CreatePartitions(Ctx& x, Reader& r) {
  struct Spec {
    std::string name;
    int32_t count;
    std::vector<std::vector<int>> assignment;
  };
  std::vector<Spec> specs(static_cast<size_t>(r.count()));
  for (auto& s : specs) {
    s.name = r.str();
    s.count = r.i32();
    int32_t n = r.array();
    for (int32_t i = 0; i < n; ++i) {
      std::vector<int> b(static_cast<size_t>(r.count()));
      for (auto& id : b) id = r.i32();
      s.assignment.push_back(std::move(b));
    }
  }
  r.i32();
  bool validate_only = r.boolean();
  if (!r.ok()) return Reply::Closing();
  std::vector<std::string> names;
  for (const auto& s : specs) names.push_back(s.name + ":" + std::to_string(s.count));
  x.req.record.fields["topics"] = Join(names);

  auto& c = x.c;
  Lock lk(c.mu);
  Writer w;
  w.i32(0).array(specs.size());
  for (const auto& s : specs) {
    std::string message;
    int16_t code = err::None;
    auto it = c.topics.find(s.name);
    if (it == c.topics.end()) {
      code = err::UnknownTopicOrPartition;
      message = "The topic '" + s.name + "' does not exist.";
    } else if (static_cast<size_t>(std::max(s.count, 0)) <= it->second.partitions.size()) {
      code = err::InvalidPartitions;
      message = "Topic currently has " + std::to_string(it->second.partitions.size()) +
                " partitions, which is higher than the requested " + std::to_string(s.count) + ".";
    } else if (!s.assignment.empty() &&
               s.assignment.size() != static_cast<size_t>(s.count) - it->second.partitions.size()) {
      code = err::InvalidRequest;
      message = "Increasing the number of partitions by " +
                std::to_string(static_cast<size_t>(s.count) - it->second.partitions.size()) + " but " +
                std::to_string(s.assignment.size()) + " assignments provided.";
    }
    code = x.Err(code);
    if (code == err::None && !validate_only) c.GrowTopic(it->second, static_cast<size_t>(s.count), s.assignment);
    w.str(s.name).i16(code).nullable_str(code ? std::optional<std::string>(message) : std::nullopt);
  }
  return Reply::Body(std::move(w.out));
}

Reply DeleteRecords(Ctx& x, Reader& r) {
  struct Part {
    int32_t id;
    int64_t offset;
  };
  std::vector<std::string> fields;
  auto topics = ReadTopics<Part>(r, [&](const std::string& name, Part& p) {
    p.id = r.i32();
    p.offset = r.i64();
    fields.push_back(name + ":" + std::to_string(p.id) + ":" + std::to_string(p.offset));
  });
  r.i32();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["partitions"] = Join(fields);
  auto& c = x.c;
  Lock lk(c.mu);
  Writer w;
  w.i32(0).array(topics.size());
  for (const auto& [name, parts] : topics) {
    w.str(name).array(parts.size());
    for (const auto& p : parts) {
      PartitionLog* log = nullptr;
      int16_t code = x.Err(LeadPartition(c, x.req.conn.broker, name, p.id, &log));
      int64_t target = code == err::None && p.offset == -1 ? log->high_watermark : p.offset;
      if (code == err::None && (target < 0 || target > log->high_watermark)) code = err::OffsetOutOfRange;
      if (code == err::None) {
        log->log_start = std::max(log->log_start, target);
        auto& b = log->batches;
        b.erase(std::remove_if(b.begin(), b.end(), [&](const Batch& x) { return x.last < log->log_start; }), b.end());
      }
      w.i32(p.id).i64(code == err::None ? log->log_start : -1).i16(code);
    }
  }
  return Reply::Body(std::move(w.out));
}

Reply DescribeLogDirs(Ctx& x, Reader& r) {
  std::optional<std::vector<Partitions>> asked = ReadNullablePartitionIds(r);
  if (!r.ok()) return Reply::Closing();
  auto& c = x.c;
  Lock lk(c.mu);
  int me = x.req.conn.broker;
  Writer w;
  w.i32(0).array(1).i16(x.Err(0)).str("/tmp/kafka-logs-" + std::to_string(me));
  std::vector<std::pair<std::string, std::vector<std::pair<int32_t, int64_t>>>> out;
  for (const auto& [name, t] : c.topics) {
    std::vector<std::pair<int32_t, int64_t>> parts;
    const Partitions* want = nullptr;
    if (asked) {
      for (const auto& a : *asked)
        if (a.topic == name) want = &a;
      if (!want) continue;
    }
    for (size_t p = 0; p < t.partitions.size(); ++p) {
      const auto& log = t.partitions[p];
      if (std::find(log.replicas.begin(), log.replicas.end(), me) == log.replicas.end()) continue;
      if (want && std::find(want->ids.begin(), want->ids.end(), static_cast<int32_t>(p)) == want->ids.end()) continue;
      int64_t size = 0;
      for (const auto& b : log.batches) size += static_cast<int64_t>(b.bytes.size());
      parts.emplace_back(static_cast<int32_t>(p), size);
    }
    if (!parts.empty()) out.emplace_back(name, std::move(parts));
  }
  w.array(out.size());
  for (const auto& [name, parts] : out) {
    w.str(name).array(parts.size());
    for (const auto& [p, size] : parts) w.i32(p).i64(size).i64(0).boolean(false);
  }
  return Reply::Body(std::move(w.out));
}

// ---- Configs ----
struct ConfigEntry {
  std::string name;
  std::optional<std::string> value;
  bool read_only = false, sensitive = false;
  int8_t source = 5;
  int8_t type = 0;
  std::vector<std::tuple<std::string, std::optional<std::string>, int8_t>> synonyms;
};

std::optional<std::string> StaticBrokerValue(const KafkaTestCluster::Impl& c, int node, const std::string& key) {
  if (key == "broker.id") return std::to_string(node);
  if (key == "log.dirs") return "/tmp/kafka-logs-" + std::to_string(node);
  if (key == "log.retention.hours") return "168";
  if (key == "log.segment.bytes") return "1073741824";
  if (key == "num.partitions") return std::to_string(c.options.default_partitions);
  if (key == "auto.create.topics.enable") return c.options.auto_create_topics ? "true" : "false";
  if (key == "default.replication.factor") return "1";
  return std::nullopt;
}

// A broker setting with its source: per-broker dynamic, cluster default, static, default.
std::vector<std::tuple<std::string, std::optional<std::string>, int8_t>> BrokerSources(
    const KafkaTestCluster::Impl& c, int node, const std::string& key, bool with_default) {
  std::vector<std::tuple<std::string, std::optional<std::string>, int8_t>> out;
  if (auto it = c.broker_dynamic.find(node); it != c.broker_dynamic.end())
    if (auto v = it->second.find(key); v != it->second.end()) out.emplace_back(key, v->second, 2);
  if (auto v = c.cluster_dynamic.find(key); v != c.cluster_dynamic.end()) out.emplace_back(key, v->second, 3);
  if (auto v = StaticBrokerValue(c, node, key)) out.emplace_back(key, *v, 4);
  if (with_default)
    if (const auto* def = FindBrokerConfig(key); def && def->default_value) out.emplace_back(key, def->default_value, 5);
  return out;
}

std::vector<ConfigEntry> TopicEntries(const KafkaTestCluster::Impl& c, const Topic& t, int node) {
  std::vector<ConfigEntry> out;
  for (const auto& def : TopicConfigs()) {
    ConfigEntry e{.name = def.name, .type = static_cast<int8_t>(def.type)};
    if (auto it = t.overrides.find(def.name); it != t.overrides.end()) e.synonyms.emplace_back(def.name, it->second, 1);
    for (const auto& [key, factor] : def.synonyms)
      for (auto& [k, v, src] : BrokerSources(c, node, key, false)) {
        std::optional<std::string> scaled = v;
        if (factor != 1 && v) scaled = std::to_string(std::stoll(*v) * factor);
        e.synonyms.emplace_back(k, scaled, src);
      }
    e.synonyms.emplace_back(def.name, std::string(def.default_value), 5);
    e.value = std::get<1>(e.synonyms.front());
    e.source = std::get<2>(e.synonyms.front());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::string KafkaTestCluster::Impl::TopicSetting(const Topic& t, int node, const std::string& name) const {
  for (const auto& e : TopicEntries(*this, t, node))
    if (e.name == name && e.value) return *e.value;
  const TopicConfigDef* def = FindTopicConfig(name);
  return def ? def->default_value : "";
}

namespace {

std::vector<ConfigEntry> BrokerEntries(const KafkaTestCluster::Impl& c, int node) {
  std::vector<ConfigEntry> out;
  for (const auto& def : BrokerConfigs()) {
    ConfigEntry e{.name = def.name, .read_only = def.read_only, .sensitive = def.sensitive,
                  .type = static_cast<int8_t>(def.type)};
    e.synonyms = BrokerSources(c, node, def.name, true);
    if (!e.synonyms.empty()) {
      e.value = std::get<1>(e.synonyms.front());
      e.source = std::get<2>(e.synonyms.front());
    }
    if (def.sensitive) e.value.reset();
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

bool KafkaTestCluster::Impl::Compact(const std::string& topic) {
  auto it = topics.find(topic);
  if (it == topics.end()) return false;
  for (auto& log : it->second.partitions) {
    std::map<std::string, int64_t> last;  // key -> the offset of its last record
    // Only uncompressed batches are cleaned (a compressed one would have to be written again).
    auto records_of = [](const Batch& b) -> std::optional<std::vector<BatchRecord>> {
      if ((BeAt(b.bytes, kAttributesAt, 2) & 0x07) != 0) return std::nullopt;
      return ParseRecords(b, b.bytes.substr(kBatchHeader));
    };
    for (const auto& b : log.batches)
      if (auto recs = records_of(b))
        for (const auto& rec : *recs)
          if (rec.key) last[*rec.key] = rec.offset;
    std::vector<Batch> kept;
    for (size_t i = 0; i < log.batches.size(); ++i) {
      Batch b = std::move(log.batches[i]);
      auto recs = records_of(b);
      if (recs) {
        std::string body;
        int32_t count = 0;
        for (const auto& rec : *recs) {
          if (rec.key && last[*rec.key] != rec.offset) continue;
          body += rec.bytes;
          ++count;
        }
        // The batch keeps its offsets (base and last delta): the dropped records leave gaps.
        std::string rebuilt = b.bytes.substr(0, kBatchHeader) + body;
        PutBe(rebuilt, 8, static_cast<uint64_t>(rebuilt.size() - 12), 4);
        PutBe(rebuilt, kBatchHeader - 4, static_cast<uint64_t>(count), 4);
        PutBe(rebuilt, kCrcAt, BatchCrc(rebuilt), 4);
        b.bytes = std::move(rebuilt);
        if (count == 0 && i + 1 < log.batches.size()) continue;
      }
      kept.push_back(std::move(b));
    }
    log.batches = std::move(kept);
  }
  cv.notify_all();
  return true;
}

void KafkaTestCluster::Impl::EnforceRetention() {
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  for (auto& [name, t] : topics) {
    int64_t retention = -1;
    for (const auto& e : TopicEntries(*this, t, Controller()))
      if (e.name == "retention.ms" && e.value) retention = std::stoll(*e.value);
    if (retention < 0) continue;
    for (auto& log : t.partitions) {
      auto& b = log.batches;
      auto keep = std::find_if(b.begin(), b.end(), [&](const Batch& x) { return x.max_timestamp >= now_ms - retention; });
      if (keep == b.begin()) continue;
      log.log_start = keep == b.end() ? log.high_watermark : keep->base;
      b.erase(b.begin(), keep);
    }
  }
}

namespace {

// The node a broker resource names ("" for the cluster default): its id, or nothing.
std::optional<int> BrokerResource(const KafkaTestCluster::Impl& c, const std::string& name) {
  if (name.empty()) return 0;
  char* end = nullptr;
  long id = std::strtol(name.c_str(), &end, 10);
  if (*end != '\0' || !c.NodeById(static_cast<int>(id))) return std::nullopt;
  return static_cast<int>(id);
}

Reply DescribeConfigs(Ctx& x, Reader& r) {
  struct Res {
    int8_t type;
    std::string name;
    std::optional<std::vector<std::string>> keys;
  };
  std::vector<Res> res(static_cast<size_t>(r.count()));
  std::vector<std::string> fields;
  for (auto& s : res) {
    s.type = r.i8();
    s.name = r.str();
    int32_t n = r.array();
    if (n >= 0) {
      s.keys.emplace();
      for (int32_t i = 0; i < n; ++i) s.keys->push_back(r.str());
    }
    fields.push_back(std::to_string(s.type) + ":" + s.name);
  }
  bool synonyms = x.v() >= 1 && r.boolean();
  bool docs = x.v() >= 3 && r.boolean();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["resources"] = Join(fields);
  x.req.record.fields["include_synonyms"] = synonyms ? "true" : "false";
  x.req.record.fields["include_documentation"] = docs ? "true" : "false";

  auto& c = x.c;
  Lock lk(c.mu);
  Writer w;
  w.i32(0).array(res.size());
  for (const auto& s : res) {
    int16_t code = err::None;
    std::optional<std::string> message;
    std::vector<ConfigEntry> entries;
    if (s.type == 2) {
      auto it = c.topics.find(s.name);
      if (it == c.topics.end()) {
        code = err::UnknownTopicOrPartition;
        message = "The topic '" + s.name + "' does not exist.";
      } else {
        entries = TopicEntries(c, it->second, x.req.conn.broker);
      }
    } else if (s.type == 4) {
      auto node = BrokerResource(c, s.name);
      if (!node) {
        code = err::InvalidRequest;
        message = "Unexpected broker id " + s.name;
      } else {
        entries = BrokerEntries(c, *node ? *node : x.req.conn.broker);
      }
    } else if (s.type != 8) {
      code = err::InvalidRequest;
      message = "Unsupported resource type " + std::to_string(s.type);
    }
    code = x.Err(code);
    if (code) entries.clear();
    if (s.keys && !s.keys->empty())
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const ConfigEntry& e) {
                                     return std::find(s.keys->begin(), s.keys->end(), e.name) == s.keys->end();
                                   }),
                    entries.end());
    w.i16(code).nullable_str(code ? message : std::nullopt).i8(s.type).str(s.name).array(entries.size());
    for (const auto& e : entries) {
      w.str(e.name).nullable_str(e.value).boolean(e.read_only);
      if (x.v() == 0) w.boolean(e.source == 5);
      else w.i8(e.source);
      w.boolean(e.sensitive);
      if (x.v() >= 1) {
        if (synonyms) {
          w.array(e.synonyms.size());
          for (const auto& [k, v, src] : e.synonyms) w.str(k).nullable_str(e.sensitive ? std::nullopt : v).i8(src);
        } else {
          w.array(0);
        }
      }
      if (x.v() >= 3) w.i8(e.type).nullable_str(docs ? std::optional<std::string>("") : std::nullopt);
    }
  }
  return Reply::Body(std::move(w.out));
}

// Applies changes to one config resource; `incremental` operations are SET 0, DELETE 1,
// APPEND 2, SUBTRACT 3 (AlterConfigs replaces the whole set).
struct ConfigChange {
  std::string name;
  int8_t op = 0;
  std::optional<std::string> value;
};

int16_t AlterResource(KafkaTestCluster::Impl& c, int8_t type, const std::string& name,
                      const std::vector<ConfigChange>& changes, bool incremental, bool apply, std::string* message) {
  std::map<std::string, std::string>* target = nullptr;
  auto check = [&](const std::string& key, const std::optional<std::string>& value) -> int16_t {
    if (type == 2) {
      const auto* def = FindTopicConfig(key);
      if (!def) {
        *message = "Unknown topic config name: " + key;
        return err::InvalidConfig;
      }
      if (value && !ValidConfigValue(def->type, *value)) {
        *message = "Invalid value " + *value + " for configuration " + key;
        return err::InvalidConfig;
      }
      if (auto why = value ? TopicConfigRefusal(key, *value) : std::nullopt) {
        *message = "Invalid value " + *value + " for configuration " + key + ": " + *why;
        return err::InvalidConfig;
      }
      return 0;
    }
    const auto* def = FindBrokerConfig(key);
    if (!def) {
      *message = "Unknown broker config name: " + key;
      return err::InvalidConfig;
    }
    if (def->read_only) {
      *message = "Cannot update these configs dynamically: Set(" + key + ")";
      return err::InvalidRequest;
    }
    if (value && !ValidConfigValue(def->type, *value)) {
      *message = "Invalid value " + *value + " for configuration " + key;
      return err::InvalidConfig;
    }
    return 0;
  };
  if (type == 2) {
    auto it = c.topics.find(name);
    if (it == c.topics.end()) {
      *message = "The topic '" + name + "' does not exist.";
      return err::UnknownTopicOrPartition;
    }
    target = &it->second.overrides;
  } else if (type == 4) {
    auto node = BrokerResource(c, name);
    if (!node) {
      *message = "Unexpected broker id " + name;
      return err::InvalidRequest;
    }
    target = *node ? &c.broker_dynamic[*node] : &c.cluster_dynamic;
  } else {
    *message = "Unsupported resource type " + std::to_string(type);
    return err::InvalidRequest;
  }
  std::map<std::string, std::string> next = incremental ? *target : std::map<std::string, std::string>{};
  for (const auto& ch : changes) {
    if (int16_t e = check(ch.name, ch.op == 1 ? std::nullopt : ch.value)) return e;
    ConfigType ctype = type == 2 ? FindTopicConfig(ch.name)->type : FindBrokerConfig(ch.name)->type;
    if (!incremental || ch.op == 0) {
      if (ch.value) next[ch.name] = *ch.value;
      else next.erase(ch.name);
    } else if (ch.op == 1) {
      next.erase(ch.name);
    } else if (ch.op == 2 || ch.op == 3) {
      if (ctype != List) {
        *message = "Config value append/subtract is not allowed for config key " + ch.name;
        return err::InvalidConfig;
      }
      std::vector<std::string> items;
      std::string cur = next.count(ch.name) ? next[ch.name] : std::string();
      for (size_t pos = 0; pos < cur.size();) {
        size_t e = cur.find(',', pos);
        if (e == std::string::npos) e = cur.size();
        items.push_back(cur.substr(pos, e - pos));
        pos = e + 1;
      }
      std::string v = ch.value.value_or("");
      if (ch.op == 2 && std::find(items.begin(), items.end(), v) == items.end()) items.push_back(v);
      if (ch.op == 3) items.erase(std::remove(items.begin(), items.end(), v), items.end());
      next[ch.name] = Join(items);
    } else {
      *message = "Unknown config operation " + std::to_string(ch.op);
      return err::InvalidRequest;
    }
  }
  if (apply) *target = std::move(next);
  return err::None;
}

Reply AlterConfigs(Ctx& x, Reader& r, bool incremental) {
  struct Res {
    int8_t type;
    std::string name;
    std::vector<ConfigChange> changes;
  };
  std::vector<Res> res(static_cast<size_t>(r.count()));
  std::vector<std::string> fields;
  for (auto& s : res) {
    s.type = r.i8();
    s.name = r.str();
    s.changes.resize(static_cast<size_t>(r.count()));
    for (auto& ch : s.changes) {
      ch.name = r.str();
      if (incremental) ch.op = r.i8();
      ch.value = r.nullable_str();
      fields.push_back(std::to_string(s.type) + ":" + s.name + ":" + ch.name + "=" + ch.value.value_or("") +
                       (incremental ? ":" + std::to_string(ch.op) : ""));
    }
  }
  bool validate_only = r.boolean();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["configs"] = Join(fields);
  Lock lk(x.c.mu);
  Writer w;
  w.i32(0).array(res.size());
  for (const auto& s : res) {
    std::string message;
    int16_t code = x.Forced() ? x.Err(0) : AlterResource(x.c, s.type, s.name, s.changes, incremental, !validate_only, &message);
    w.i16(code).nullable_str(code ? std::optional<std::string>(message) : std::nullopt).i8(s.type).str(s.name);
  }
  return Reply::Body(std::move(w.out));
}

// ---- Groups ----
int16_t CoordinatorError(Ctx& x, const std::string& group) {
  if (group.empty()) return err::InvalidGroupId;
  return x.c.CoordinatorFor(group) == x.req.conn.broker ? err::None : err::NotCoordinator;
}

Reply FindCoordinator(Ctx& x, Reader& r) {
  std::string key = r.str();
  int8_t key_type = x.v() >= 1 ? r.i8() : 0;
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["key"] = key;
  x.req.record.fields["key_type"] = std::to_string(key_type);
  Lock lk(x.c.mu);
  int node = x.c.CoordinatorFor(key);
  int16_t code = x.Err(node < 0 ? err::CoordinatorNotAvailable : (key_type == 0 && key.empty() ? err::InvalidGroupId : err::None));
  if (code) node = -1;
  Writer w;
  if (x.v() >= 1) w.i32(0);
  w.i16(code);
  if (x.v() >= 1) w.nullable_str(code ? std::optional<std::string>("The coordinator is not available.") : std::nullopt);
  const Node* n = node >= 0 ? x.c.NodeById(node) : nullptr;
  w.i32(node).str(n ? x.c.options.host : "").i32(n ? n->listeners[x.req.conn.listener].port : -1);
  return Reply::Body(std::move(w.out));
}

Reply JoinGroup(Ctx& x, Reader& r) {
  std::string group = r.str();
  int32_t session = r.i32();
  int32_t rebalance = x.v() >= 1 ? r.i32() : session;
  std::string member_id = r.str();
  std::optional<std::string> instance = x.v() >= 5 ? r.nullable_str() : std::nullopt;
  std::string protocol_type = r.str();
  std::vector<std::pair<std::string, std::string>> protocols(static_cast<size_t>(r.count()));
  for (auto& [name, meta] : protocols) {
    name = r.str();
    meta = r.bytes();
  }
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  x.req.record.fields["member_id"] = member_id;
  x.req.record.fields["protocol_type"] = protocol_type;

  auto& c = x.c;
  auto answer = [&](const JoinResult& res, const std::string& id) {
    Writer w;
    if (x.v() >= 2) w.i32(0);
    w.i16(res.error).i32(res.generation).str(res.protocol).str(res.leader).str(id).array(res.members.size());
    for (const auto& m : res.members) {
      w.str(m.id);
      if (x.v() >= 5) w.nullable_str(m.instance_id);
      w.bytes(m.metadata);
    }
    return Reply::Body(std::move(w.out));
  };
  Lock lk(c.mu);
  int16_t code = x.Err(CoordinatorError(x, group));
  if (!code && (protocols.empty() || protocol_type.empty())) code = err::InconsistentGroupProtocol;
  if (!code && (session < 1 || session > 1800000)) code = 26;  // INVALID_SESSION_TIMEOUT
  if (code) return answer(JoinResult{.error = code}, member_id);
  Group& g = c.groups[group];
  if (g.state == GroupState::Dead) g = Group{};
  if (!g.members.empty() && g.protocol_type != protocol_type) return answer(JoinResult{.error = err::InconsistentGroupProtocol}, member_id);
  if (member_id.empty()) {
    member_id = (x.req.client_id.empty() ? std::string("member") : x.req.client_id) + "-" + RandomId();
    if (x.v() >= 4) {
      g.pending_ids.push_back(member_id);
      return answer(JoinResult{.error = err::MemberIdRequired}, member_id);
    }
  } else if (!g.Find(member_id)) {
    auto it = std::find(g.pending_ids.begin(), g.pending_ids.end(), member_id);
    if (it == g.pending_ids.end()) return answer(JoinResult{.error = err::UnknownMemberId}, member_id);
    g.pending_ids.erase(it);
  }
  bool from_empty = g.members.empty();
  Member* m = g.Find(member_id);
  if (!m) {
    g.members.push_back(Member{.id = member_id});
    m = &g.members.back();
  }
  m->instance_id = instance;
  m->client_id = x.req.client_id;
  m->client_host = x.req.conn.client_host;
  m->session_timeout_ms = session;
  m->rebalance_timeout_ms = rebalance;
  m->protocols = protocols;
  m->awaiting_join = true;
  m->join_result.reset();
  g.protocol_type = protocol_type;
  if (g.state != GroupState::PreparingRebalance) c.StartRebalance(g, from_empty);
  c.Housekeep();
  for (;;) {
    auto git = c.groups.find(group);
    Member* me = git == c.groups.end() ? nullptr : git->second.Find(member_id);
    if (!me || c.stopping) return answer(JoinResult{.error = err::UnknownMemberId}, member_id);
    if (me->join_result) {
      JoinResult res = *me->join_result;
      me->join_result.reset();
      return answer(res, member_id);
    }
    c.cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

Reply SyncGroup(Ctx& x, Reader& r) {
  std::string group = r.str();
  int32_t generation = r.i32();
  std::string member_id = r.str();
  if (x.v() >= 3) r.nullable_str();
  std::vector<std::pair<std::string, std::string>> assignments(static_cast<size_t>(r.count()));
  for (auto& [id, a] : assignments) {
    id = r.str();
    a = r.bytes();
  }
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  x.req.record.fields["member_id"] = member_id;
  x.req.record.fields["generation_id"] = std::to_string(generation);
  auto& c = x.c;
  auto answer = [&](int16_t code, const std::string& assignment) {
    Writer w;
    if (x.v() >= 1) w.i32(0);
    w.i16(code).bytes(assignment);
    return Reply::Body(std::move(w.out));
  };
  Lock lk(c.mu);
  if (int16_t code = x.Err(CoordinatorError(x, group))) return answer(code, "");
  for (;;) {
    auto git = c.groups.find(group);
    Member* m = git == c.groups.end() ? nullptr : git->second.Find(member_id);
    if (!m || c.stopping) return answer(err::UnknownMemberId, "");
    Group& g = git->second;
    if (g.generation != generation) return answer(err::IllegalGeneration, "");
    if (g.state == GroupState::PreparingRebalance) return answer(err::RebalanceInProgress, "");
    if (g.state == GroupState::CompletingRebalance && member_id == g.leader) {
      for (auto& o : g.members) {
        o.assignment.clear();
        for (const auto& [id, a] : assignments)
          if (id == o.id) o.assignment = a;
        o.synced_generation = g.generation;
      }
      g.state = GroupState::Stable;
      c.cv.notify_all();
    }
    if (g.state == GroupState::Stable && m->synced_generation == generation) {
      m->last_heartbeat = SteadyClock::now();
      return answer(err::None, m->assignment);
    }
    c.cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

Reply Heartbeat(Ctx& x, Reader& r) {
  std::string group = r.str();
  int32_t generation = r.i32();
  std::string member_id = r.str();
  if (x.v() >= 3) r.nullable_str();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  Lock lk(x.c.mu);
  int16_t code = CoordinatorError(x, group);
  if (!code) {
    auto git = x.c.groups.find(group);
    Member* m = git == x.c.groups.end() ? nullptr : git->second.Find(member_id);
    if (!m) code = err::UnknownMemberId;
    else if (git->second.state == GroupState::PreparingRebalance || git->second.state == GroupState::CompletingRebalance)
      code = err::RebalanceInProgress;
    else if (git->second.generation != generation) code = err::IllegalGeneration;
    // A known member's heartbeat keeps its session, also when it is told to join again.
    if (m && code != err::IllegalGeneration) m->last_heartbeat = SteadyClock::now();
  }
  Writer w;
  if (x.v() >= 1) w.i32(0);
  w.i16(x.Err(code));
  return Reply::Body(std::move(w.out));
}

Reply LeaveGroup(Ctx& x, Reader& r) {
  std::string group = r.str();
  std::vector<std::pair<std::string, std::optional<std::string>>> leaving;
  if (x.v() <= 2) {
    leaving.emplace_back(r.str(), std::nullopt);
  } else {
    leaving.resize(static_cast<size_t>(r.count()));
    for (auto& [id, inst] : leaving) {
      id = r.str();
      inst = r.nullable_str();
    }
  }
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  Lock lk(x.c.mu);
  int16_t top = x.Err(CoordinatorError(x, group));
  std::vector<int16_t> codes;
  auto git = x.c.groups.find(group);
  for (const auto& [id, _] : leaving) {
    int16_t code = top;
    if (!code && (git == x.c.groups.end() || !git->second.Find(id))) code = err::UnknownMemberId;
    if (!code) x.c.RemoveMember(git->second, id);
    codes.push_back(code);
  }
  Writer w;
  if (x.v() >= 1) w.i32(0);
  if (x.v() <= 2) {
    w.i16(codes.front());
  } else {
    w.i16(top).array(leaving.size());
    for (size_t i = 0; i < leaving.size(); ++i) w.str(leaving[i].first).nullable_str(leaving[i].second).i16(codes[i]);
  }
  return Reply::Body(std::move(w.out));
}

Reply OffsetCommit(Ctx& x, Reader& r) {
  std::string group = r.str();
  int32_t generation = x.v() >= 1 ? r.i32() : -1;
  std::string member_id = x.v() >= 1 ? r.str() : std::string();
  if (x.v() >= 7) r.nullable_str();
  if (x.v() >= 2 && x.v() <= 4) r.i64();
  struct Part {
    int32_t id;
    CommittedOffset off;
  };
  std::vector<std::string> fields;
  auto topics = ReadTopics<Part>(r, [&](const std::string& name, Part& p) {
    p.id = r.i32();
    p.off.offset = r.i64();
    if (x.v() >= 6) p.off.leader_epoch = r.i32();
    if (x.v() == 1) r.i64();
    p.off.metadata = r.nullable_str();
    fields.push_back(name + ":" + std::to_string(p.id) + ":" + std::to_string(p.off.offset));
  });
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  x.req.record.fields["generation_id"] = std::to_string(generation);
  x.req.record.fields["member_id"] = member_id;
  x.req.record.fields["offsets"] = Join(fields);

  auto& c = x.c;
  Lock lk(c.mu);
  int16_t code = CoordinatorError(x, group);
  Group* g = nullptr;
  if (!code) {
    auto git = c.groups.find(group);
    if (git != c.groups.end() && git->second.state == GroupState::Dead) c.groups.erase(git), git = c.groups.end();
    if (git == c.groups.end()) {
      if (generation < 0) g = &c.groups[group];
      else code = err::IllegalGeneration;
    } else {
      g = &git->second;
      if (generation < 0 && g->state == GroupState::Empty) {
      } else if (g->state == GroupState::CompletingRebalance) code = err::RebalanceInProgress;
      else if (!g->Find(member_id)) code = err::UnknownMemberId;
      else if (generation != g->generation) code = err::IllegalGeneration;
    }
  }
  Writer w;
  if (x.v() >= 3) w.i32(0);
  w.array(topics.size());
  for (const auto& [name, parts] : topics) {
    w.str(name).array(parts.size());
    auto tit = c.topics.find(name);
    for (const auto& p : parts) {
      int16_t pc = code;
      if (!pc && (tit == c.topics.end() || p.id < 0 || static_cast<size_t>(p.id) >= tit->second.partitions.size()))
        pc = err::UnknownTopicOrPartition;
      if (!pc && p.off.metadata && p.off.metadata->size() > 4096) pc = err::OffsetMetadataTooLarge;
      pc = x.Err(pc);
      if (!pc && g) g->offsets[{name, p.id}] = p.off;
      w.i32(p.id).i16(pc);
    }
  }
  return Reply::Body(std::move(w.out));
}

Reply OffsetFetch(Ctx& x, Reader& r) {
  const bool flexible = x.v() >= 6;
  std::string group;
  std::optional<std::vector<Partitions>> asked;
  if (flexible) {
    group = r.compact_str();
    int32_t n = r.compact_array();
    if (n >= 0) {
      asked.emplace(static_cast<size_t>(n));
      for (auto& t : *asked) {
        t.topic = r.compact_str();
        t.ids.resize(static_cast<size_t>(r.compact_count()));
        for (auto& p : t.ids) p = r.i32();
        r.tags();
      }
    }
    if (x.v() >= 7) x.req.record.fields["require_stable"] = r.boolean() ? "true" : "false";
    r.tags();
  } else {
    group = r.str();
    asked = ReadNullablePartitionIds(r);
  }
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["group_id"] = group;
  std::vector<std::string> names;
  if (asked)
    for (const auto& t : *asked) names.push_back(t.topic);
  x.req.record.fields["topics"] = asked ? Join(names) : "*";

  auto& c = x.c;
  Lock lk(c.mu);
  int16_t code = x.Err(CoordinatorError(x, group));
  auto git = c.groups.find(group);
  const Group* g = git == c.groups.end() || code ? nullptr : &git->second;
  std::vector<Partitions> list;
  if (asked) list = *asked;
  else if (g)
    for (const auto& [key, _] : g->offsets) {
      if (list.empty() || list.back().topic != key.first) list.push_back({key.first, {}});
      list.back().ids.push_back(key.second);
    }
  Writer w;
  if (x.v() >= 3) w.i32(0);
  if (flexible) w.compact_array(list.size());
  else w.array(list.size());
  for (const auto& t : list) {
    if (flexible) w.compact_str(t.topic).compact_array(t.ids.size());
    else w.str(t.topic).array(t.ids.size());
    for (int32_t p : t.ids) {
      CommittedOffset off;
      if (g)
        if (auto it = g->offsets.find({t.topic, p}); it != g->offsets.end()) off = it->second;
      w.i32(p).i64(off.offset);
      if (x.v() >= 5) w.i32(off.leader_epoch);
      const std::optional<std::string> metadata = off.metadata ? off.metadata : std::optional<std::string>("");
      if (flexible) w.compact_nullable_str(metadata);
      else w.nullable_str(metadata);
      w.i16(x.v() >= 2 ? err::None : code);
      if (flexible) w.tags();
    }
    if (flexible) w.tags();
  }
  if (x.v() >= 2) w.i16(code);
  if (flexible) w.tags();
  return Reply::Body(std::move(w.out));
}

Reply ListGroups(Ctx& x, Reader& r) {
  const bool flexible = x.v() >= 3;
  // v4: only groups in one of the named states (none named: every state).
  std::set<std::string> states;
  if (x.v() >= 4) {
    int32_t n = r.compact_count();
    for (int32_t i = 0; i < n; ++i) states.insert(r.compact_str());
  }
  if (flexible) r.tags();
  if (!r.ok()) return Reply::Closing();
  std::string filter;
  for (const auto& st : states) filter += (filter.empty() ? "" : ",") + st;
  if (x.v() >= 4) x.req.record.fields["states"] = filter;
  Lock lk(x.c.mu);
  Writer w;
  if (x.v() >= 1) w.i32(0);
  w.i16(x.Err(0));
  std::vector<const std::pair<const std::string, Group>*> out;
  if (!x.Forced())
    for (const auto& entry : x.c.groups) {
      const Group& g = entry.second;
      if (g.state == GroupState::Dead || x.c.CoordinatorFor(entry.first) != x.req.conn.broker) continue;
      if (!states.empty() && !states.count(GroupStateName(g.state))) continue;
      out.push_back(&entry);
    }
  if (flexible) w.compact_array(out.size());
  else w.array(out.size());
  for (const auto* entry : out) {
    if (flexible) {
      w.compact_str(entry->first).compact_str(entry->second.protocol_type);
      if (x.v() >= 4) w.compact_str(GroupStateName(entry->second.state));
      w.tags();
    } else {
      w.str(entry->first).str(entry->second.protocol_type);
    }
  }
  if (flexible) w.tags();
  return Reply::Body(std::move(w.out));
}

Reply DescribeGroups(Ctx& x, Reader& r) {
  std::vector<std::string> ids(static_cast<size_t>(r.count()));
  for (auto& id : ids) id = r.str();
  bool with_ops = x.v() >= 3 && r.boolean();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["groups"] = Join(ids);
  Lock lk(x.c.mu);
  Writer w;
  if (x.v() >= 1) w.i32(0);
  w.array(ids.size());
  for (const auto& id : ids) {
    int16_t code = x.Err(CoordinatorError(x, id));
    auto git = x.c.groups.find(id);
    const Group* g = git == x.c.groups.end() || code ? nullptr : &git->second;
    w.i16(code).str(id).str(g ? GroupStateName(g->state) : "Dead").str(g ? g->protocol_type : "").str(g ? g->protocol : "");
    w.array(g ? g->members.size() : 0);
    if (g)
      for (const auto& m : g->members) {
        w.str(m.id);
        if (x.v() >= 4) w.nullable_str(m.instance_id);
        std::string meta;
        for (const auto& [name, data] : m.protocols)
          if (name == g->protocol) meta = data;
        w.str(m.client_id).str(m.client_host).bytes(meta).bytes(m.assignment);
      }
    if (x.v() >= 3) w.i32(with_ops ? (1 << 3) | (1 << 6) | (1 << 8) : INT32_MIN);
  }
  return Reply::Body(std::move(w.out));
}

Reply DeleteGroups(Ctx& x, Reader& r) {
  std::vector<std::string> ids(static_cast<size_t>(r.count()));
  for (auto& id : ids) id = r.str();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["groups"] = Join(ids);
  Lock lk(x.c.mu);
  Writer w;
  w.i32(0).array(ids.size());
  for (const auto& id : ids) {
    int16_t code = CoordinatorError(x, id);
    auto git = x.c.groups.find(id);
    if (!code && (git == x.c.groups.end() || git->second.state == GroupState::Dead)) code = err::GroupIdNotFound;
    else if (!code && !git->second.members.empty()) code = err::NonEmptyGroup;
    code = x.Err(code);
    if (!code) x.c.groups.erase(git);
    w.str(id).i16(code);
  }
  return Reply::Body(std::move(w.out));
}

// ---- SASL ----
Reply SaslHandshake(Ctx& x, Reader& r) {
  std::string mechanism = r.str();
  if (!r.ok()) return Reply::Closing();
  x.req.record.fields["mechanism"] = mechanism;
  auto& users = x.c.options.sasl_users;
  bool sasl_listener = x.req.conn.security == Security::SaslPlaintext || x.req.conn.security == Security::SaslSsl;
  int16_t code = err::None;
  if (!sasl_listener || x.req.conn.authenticated || x.req.conn.sasl) code = err::IllegalSaslState;
  else if (!users.count(mechanism)) code = err::UnsupportedSaslMechanism;
  code = x.Err(code);
  if (!code) {
    x.req.conn.sasl = std::make_unique<SaslServer>(mechanism, users.at(mechanism));
    x.req.conn.raw_sasl_next = x.v() == 0;
  }
  Writer w;
  w.i16(code).array(users.size());
  for (const auto& [name, _] : users) w.str(name);
  return Reply::Body(std::move(w.out));
}

Reply SaslAuthenticate(Ctx& x, Reader& r) {
  std::string token = r.bytes();
  if (!r.ok()) return Reply::Closing();
  Writer w;
  auto& conn = x.req.conn;
  if (!conn.sasl || conn.authenticated) {
    w.i16(err::IllegalSaslState).nullable_str(std::string("Unexpected SaslAuthenticate request")).bytes("");
    if (x.v() >= 1) w.i64(0);
    return Reply::Body(std::move(w.out));
  }
  SaslServer::Step step = conn.sasl->Next(token);
  if (x.Forced()) step = {.failed = true, .error = "Authentication failed"};
  x.req.record.fields["user"] = conn.sasl->user();
  x.req.record.fields["outcome"] = step.failed ? "refused" : step.done ? "authenticated" : "continue";
  if (step.failed) {
    w.i16(x.Err(err::SaslAuthenticationFailed)).nullable_str(step.error).bytes("");
    conn.close_after_reply = true;
  } else {
    w.i16(0).nullable_str(std::nullopt).bytes(step.response);
    conn.authenticated = step.done;
  }
  if (x.v() >= 1) w.i64(0);
  return Reply::Body(std::move(w.out));
}

}  // namespace

// Served API keys with their version ranges: the non-flexible versions only.
struct ApiRange {
  int16_t key, min, max;
  Reply (*handler)(Ctx&, Reader&);
  int16_t flexible = INT16_MAX;  // the first flexible version (compact strings, tagged fields)
};

namespace {
Reply ApiVersionsHandler(Ctx& x, Reader& r);
Reply AlterConfigsPlain(Ctx& x, Reader& r) { return AlterConfigs(x, r, false); }
Reply AlterConfigsIncremental(Ctx& x, Reader& r) { return AlterConfigs(x, r, true); }

const ApiRange kApis[] = {
    {api::Produce, 3, 7, Produce},
    {api::Fetch, 4, 11, Fetch},
    {api::ListOffsets, 0, 5, ListOffsets},
    {api::Metadata, 0, 8, Metadata},
    {api::OffsetCommit, 0, 7, OffsetCommit},
    {api::OffsetFetch, 0, 7, OffsetFetch, 6},
    {api::FindCoordinator, 0, 2, FindCoordinator},
    {api::JoinGroup, 0, 5, JoinGroup},
    {api::Heartbeat, 0, 3, Heartbeat},
    {api::LeaveGroup, 0, 3, LeaveGroup},
    {api::SyncGroup, 0, 3, SyncGroup},
    {api::DescribeGroups, 0, 4, DescribeGroups},
    {api::ListGroups, 0, 4, ListGroups, 3},
    {api::SaslHandshake, 0, 1, SaslHandshake},
    {api::ApiVersions, 0, 3, ApiVersionsHandler, 3},
    {api::CreateTopics, 0, 4, CreateTopics},
    {api::DeleteTopics, 0, 3, DeleteTopics},
    {api::DeleteRecords, 0, 1, DeleteRecords},
    {api::DescribeConfigs, 0, 3, DescribeConfigs},
    {api::AlterConfigs, 0, 1, AlterConfigsPlain},
    {api::DescribeLogDirs, 0, 1, DescribeLogDirs},
    {api::SaslAuthenticate, 0, 1, SaslAuthenticate},
    {api::CreatePartitions, 0, 1, CreatePartitions},
    {api::DeleteGroups, 0, 1, DeleteGroups},
    {api::IncrementalAlterConfigs, 0, 0, AlterConfigsIncremental},
};

Reply ApiVersionsReply(int16_t version, int16_t error) {
  Writer w;
  const bool flexible = version >= 3;
  w.i16(error);
  if (flexible) w.compact_array(std::size(kApis));
  else w.array(std::size(kApis));
  for (const auto& a : kApis) {
    w.i16(a.key).i16(a.min).i16(a.max);
    if (flexible) w.tags();
  }
  if (version >= 1) w.i32(0);
  if (flexible) w.tags();
  return Reply::Body(std::move(w.out));
}

Reply ApiVersionsHandler(Ctx& x, Reader& r) {
  if (x.v() >= 3) {
    // The client's software name and version, then the request's tagged fields.
    std::string name = r.compact_str();
    std::string version = r.compact_str();
    x.req.record.fields["client_software"] = name + " " + version;
    r.tags();
    if (!r.ok()) return Reply::Closing();
  }
  return ApiVersionsReply(x.v(), x.Err(0));
}

}  // namespace

Reply KafkaTestCluster::Impl::Handle(int16_t key, Request& req, Reader& r) {
  const ApiRange* range = nullptr;
  for (const auto& a : kApis)
    if (a.key == key) range = &a;
  if (key == api::ApiVersions && (req.version < 0 || req.version > range->max))
    return ApiVersionsReply(0, err::UnsupportedVersion);  // answered in the v0 layout clients fall back to
  // A key or version the broker cannot parse closes the connection, as a Kafka broker does.
  if (!range || req.version < range->min || req.version > range->max) return Reply::Closing();
  Ctx x{*this, req};
  return range->handler(x, r);
}

bool KafkaTestCluster::Impl::Flexible(int16_t key, int16_t version) {
  // A version past the served ones is read with the older header (its answer is an error in the
  // v0 layout, or a closed connection).
  for (const auto& a : kApis)
    if (a.key == key) return version >= a.flexible && version <= a.max;
  return false;
}

}  // namespace vorn::testing::kafka
