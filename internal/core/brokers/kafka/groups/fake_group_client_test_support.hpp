// An in-memory cluster behind the group port, with the faults the service must survive: failing
// calls, per-group and per-partition errors, and a count of describe calls in flight.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "internal/core/brokers/kafka/groups/port.hpp"

namespace vorn::kafka::groups::testing {

struct FakePartition {
  int64_t earliest = 0, latest = 0;
  std::vector<int64_t> timestamps;  // record time of offsets earliest, earliest+1, ...
};

struct FakeGroup {
  std::string protocol_type = "consumer";
  std::string state = "Empty";
  std::vector<GroupMember> members;
  std::map<TopicPartition, int64_t> committed;
  std::optional<GroupNode> coordinator = GroupNode{1, "127.0.0.1", 9092};
};

class FakeCluster {
 public:
  std::map<std::string, std::vector<FakePartition>> topics;
  std::map<std::string, FakeGroup> groups;  // listed in this order

  // Faults.
  std::optional<Error> list_groups_error;
  std::optional<Error> batch_describe_error;          // a describe of several ids fails
  std::map<std::string, Error> describe_call_error;   // a describe of this id alone fails
  std::map<std::string, Error> describe_group_error;  // the group's entry carries an error
  std::set<std::string> describe_no_data;             // the answer holds no entry
  std::map<std::string, Error> offsets_call_error;    // OffsetFetch of the group fails
  std::optional<Error> list_offsets_error;            // every ListOffsets call fails
  std::map<TopicPartition, Error> list_offsets_partition_error;
  std::map<TopicPartition, Error> commit_partition_error;
  std::optional<Error> metadata_error;
  std::chrono::milliseconds describe_delay{0};

  std::mutex mu;
  std::atomic<int> in_flight{0}, max_in_flight{0};
  int describe_calls = 0, list_offsets_calls = 0, commit_calls = 0, metadata_calls = 0;
  std::vector<std::vector<PartitionOffset>> commits;
};

class FakeGroupClient : public GroupClient {
 public:
  explicit FakeGroupClient(FakeCluster& c) : c_(c) {}

  Result<std::vector<GroupListing>> ListGroups(const CallContext&) override {
    std::lock_guard lk(c_.mu);
    if (c_.list_groups_error) return Fail(*c_.list_groups_error);
    std::vector<GroupListing> out;
    for (const auto& [id, g] : c_.groups) out.push_back({id, g.protocol_type});
    return out;
  }

  Result<std::vector<GroupDescription>> DescribeGroups(
      const CallContext&, const std::vector<std::string>& ids) override {
    int now = ++c_.in_flight;
    int seen = c_.max_in_flight.load();
    while (now > seen && !c_.max_in_flight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(c_.describe_delay);
    --c_.in_flight;
    std::lock_guard lk(c_.mu);
    ++c_.describe_calls;
    if (ids.size() > 1 && c_.batch_describe_error) return Fail(*c_.batch_describe_error);
    if (ids.size() == 1) {
      if (auto it = c_.describe_call_error.find(ids[0]); it != c_.describe_call_error.end()) {
        return Fail(it->second);
      }
      if (c_.describe_no_data.count(ids[0])) return std::vector<GroupDescription>{};
    }
    std::vector<GroupDescription> out;
    for (const auto& id : ids) {
      GroupDescription d;
      d.group_id = id;
      auto it = c_.groups.find(id);
      if (it == c_.groups.end()) {
        d.state = "Dead";
      } else {
        d.state = it->second.state;
        d.members = it->second.members;
        d.coordinator = it->second.coordinator;
      }
      if (auto e = c_.describe_group_error.find(id); e != c_.describe_group_error.end()) {
        d.error = e->second;
      }
      out.push_back(std::move(d));
    }
    return out;
  }

  Result<GroupOffsets> ListGroupOffsets(
      const CallContext&, const std::string& group,
      const std::optional<std::vector<TopicPartition>>& partitions) override {
    std::lock_guard lk(c_.mu);
    if (auto e = c_.offsets_call_error.find(group); e != c_.offsets_call_error.end()) {
      return Fail(e->second);
    }
    GroupOffsets out;
    auto it = c_.groups.find(group);
    if (partitions) {
      for (const auto& tp : *partitions) {
        int64_t off = -1;
        if (it != c_.groups.end()) {
          if (auto f = it->second.committed.find(tp); f != it->second.committed.end())
            off = f->second;
        }
        out.partitions.push_back({tp.topic, tp.partition, off, std::nullopt});
      }
    } else if (it != c_.groups.end()) {
      for (const auto& [tp, off] : it->second.committed) {
        out.partitions.push_back({tp.topic, tp.partition, off, std::nullopt});
      }
    }
    return out;
  }

  Result<std::vector<int32_t>> TopicPartitions(const CallContext&,
                                               const std::string& topic) override {
    std::lock_guard lk(c_.mu);
    ++c_.metadata_calls;
    if (c_.metadata_error) return Fail(*c_.metadata_error);
    std::vector<int32_t> out;
    auto it = c_.topics.find(topic);
    if (it != c_.topics.end()) {
      for (size_t p = 0; p < it->second.size(); ++p) out.push_back(static_cast<int32_t>(p));
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> ListOffsets(const CallContext&,
                                                   const std::vector<TopicPartition>& parts,
                                                   int64_t ts) override {
    std::lock_guard lk(c_.mu);
    ++c_.list_offsets_calls;
    if (c_.list_offsets_error) return Fail(*c_.list_offsets_error);
    std::vector<PartitionOffset> out;
    for (const auto& tp : parts) {
      PartitionOffset o{tp.topic, tp.partition, -1, std::nullopt};
      auto t = c_.topics.find(tp.topic);
      if (auto e = c_.list_offsets_partition_error.find(tp);
          e != c_.list_offsets_partition_error.end()) {
        o.error = e->second;
      } else if (t == c_.topics.end() || tp.partition >= static_cast<int32_t>(t->second.size())) {
        o.error = Error(
            "[3] UNKNOWN_TOPIC_OR_PARTITION: This server does not host this "
            "topic-partition.");
      } else {
        const FakePartition& p = t->second[tp.partition];
        if (ts == kLatestOffset) {
          o.offset = p.latest;
        } else if (ts == kEarliestOffset) {
          o.offset = p.earliest;
        } else {
          for (size_t i = 0; i < p.timestamps.size(); ++i) {
            if (p.timestamps[i] >= ts) {
              o.offset = p.earliest + static_cast<int64_t>(i);
              break;
            }
          }
        }
      }
      out.push_back(std::move(o));
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> AlterGroupOffsets(
      const CallContext&, const std::string& group,
      const std::vector<PartitionOffset>& offsets) override {
    std::lock_guard lk(c_.mu);
    ++c_.commit_calls;
    c_.commits.push_back(offsets);
    std::vector<PartitionOffset> out;
    bool refused = false;
    for (const auto& o : offsets) {
      PartitionOffset r = o;
      if (auto e = c_.commit_partition_error.find({o.topic, o.partition});
          e != c_.commit_partition_error.end()) {
        r.error = e->second;
        refused = true;
      }
      out.push_back(std::move(r));
    }
    if (!refused) {
      for (const auto& o : offsets) c_.groups[group].committed[{o.topic, o.partition}] = o.offset;
    }
    return out;
  }

  Result<std::optional<Error>> DeleteGroup(const CallContext&, const std::string& group) override {
    std::lock_guard lk(c_.mu);
    auto it = c_.groups.find(group);
    if (it == c_.groups.end()) {
      return std::optional<Error>(Error("[69] GROUP_ID_NOT_FOUND: The group id does not exist."));
    }
    if (!it->second.members.empty()) {
      return std::optional<Error>(Error("[68] NON_EMPTY_GROUP: The group is not empty."));
    }
    c_.groups.erase(it);
    return std::optional<Error>();
  }

 private:
  FakeCluster& c_;
};

class FakeFactory : public GroupClientFactory {
 public:
  explicit FakeFactory(FakeCluster& c) : c_(c) {}
  Result<std::unique_ptr<GroupClient>> ForBroker(const CallContext&,
                                                 std::string_view name) const override {
    if (name != "local") return Fail("kafka cluster not found: " + std::string(name));
    return std::unique_ptr<GroupClient>(std::make_unique<FakeGroupClient>(c_));
  }

 private:
  FakeCluster& c_;
};

}  // namespace vorn::kafka::groups::testing
