#include "tests/kafka_broker/configs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vorn::testing::kafka {

const std::vector<TopicConfigDef>& TopicConfigs() {
  static const std::vector<TopicConfigDef> defs = {
      {"cleanup.policy", "delete", List, {{"log.cleanup.policy", 1}}},
      {"compression.type", "producer", String, {{"compression.type", 1}}},
      {"delete.retention.ms", "86400000", Long, {{"log.cleaner.delete.retention.ms", 1}}},
      {"file.delete.delay.ms", "60000", Long, {{"log.segment.delete.delay.ms", 1}}},
      {"flush.messages", "9223372036854775807", Long, {{"log.flush.interval.messages", 1}}},
      {"flush.ms", "9223372036854775807", Long, {{"log.flush.interval.ms", 1}}},
      {"index.interval.bytes", "4096", Int, {{"log.index.interval.bytes", 1}}},
      {"max.compaction.lag.ms", "9223372036854775807", Long, {{"log.cleaner.max.compaction.lag.ms", 1}}},
      {"max.message.bytes", "1048588", Int, {{"message.max.bytes", 1}}},
      {"message.timestamp.type", "CreateTime", String, {{"log.message.timestamp.type", 1}}},
      {"min.cleanable.dirty.ratio", "0.5", Double, {{"log.cleaner.min.cleanable.ratio", 1}}},
      {"min.compaction.lag.ms", "0", Long, {{"log.cleaner.min.compaction.lag.ms", 1}}},
      {"min.insync.replicas", "1", Int, {{"min.insync.replicas", 1}}},
      {"preallocate", "false", Boolean, {{"log.preallocate", 1}}},
      {"retention.bytes", "-1", Long, {{"log.retention.bytes", 1}}},
      {"retention.ms", "604800000", Long,
       {{"log.retention.ms", 1}, {"log.retention.minutes", 60000}, {"log.retention.hours", 3600000}}},
      {"segment.bytes", "1073741824", Int, {{"log.segment.bytes", 1}}},
      {"segment.index.bytes", "10485760", Int, {{"log.index.size.max.bytes", 1}}},
      {"segment.jitter.ms", "0", Long, {{"log.roll.jitter.ms", 1}}},
      {"segment.ms", "604800000", Long, {{"log.roll.ms", 1}, {"log.roll.hours", 3600000}}},
      {"unclean.leader.election.enable", "false", Boolean, {{"unclean.leader.election.enable", 1}}},
  };
  return defs;
}

const TopicConfigDef* FindTopicConfig(const std::string& name) {
  for (const auto& d : TopicConfigs())
    if (name == d.name) return &d;
  return nullptr;
}

const std::vector<BrokerConfigDef>& BrokerConfigs() {
  // Sorted by name, the order DescribeConfigs answers in.
  static const std::vector<BrokerConfigDef> defs = {
      {"auto.create.topics.enable", "true", Boolean, true},
      {"broker.id", "-1", Int, true},
      {"compression.type", "producer", String},
      {"default.replication.factor", "1", Int, true},
      {"delete.topic.enable", "true", Boolean, true},
      {"log.cleaner.delete.retention.ms", "86400000", Long},
      {"log.cleaner.max.compaction.lag.ms", "9223372036854775807", Long},
      {"log.cleaner.min.cleanable.ratio", "0.5", Double},
      {"log.cleaner.min.compaction.lag.ms", "0", Long},
      {"log.cleanup.policy", "delete", List},
      {"log.dirs", std::nullopt, String, true},
      {"log.flush.interval.messages", "9223372036854775807", Long},
      {"log.flush.interval.ms", std::nullopt, Long},
      {"log.index.interval.bytes", "4096", Int},
      {"log.index.size.max.bytes", "10485760", Int},
      {"log.message.timestamp.type", "CreateTime", String},
      {"log.preallocate", "false", Boolean},
      {"log.retention.bytes", "-1", Long},
      {"log.retention.hours", "168", Int, true},
      {"log.retention.minutes", std::nullopt, Int, true},
      {"log.retention.ms", std::nullopt, Long},
      {"log.roll.hours", "168", Int, true},
      {"log.roll.jitter.ms", std::nullopt, Long},
      {"log.roll.ms", std::nullopt, Long},
      {"log.segment.bytes", "1073741824", Int},
      {"log.segment.delete.delay.ms", "60000", Long},
      {"message.max.bytes", "1048588", Int},
      {"min.insync.replicas", "1", Int},
      {"num.partitions", "1", Int, true},
      {"sasl.jaas.config", std::nullopt, Password, false, true},
      {"ssl.key.password", std::nullopt, Password, false, true},
      {"unclean.leader.election.enable", "false", Boolean},
  };
  return defs;
}

const BrokerConfigDef* FindBrokerConfig(const std::string& name) {
  for (const auto& d : BrokerConfigs())
    if (name == d.name) return &d;
  return nullptr;
}

bool ValidConfigValue(ConfigType type, const std::string& value) {
  if (value.empty()) return type == String || type == List || type == Password;
  char* end = nullptr;
  errno = 0;
  switch (type) {
    case Boolean:
      return value == "true" || value == "false";
    case Int:
    case Long: {
      long long v = std::strtoll(value.c_str(), &end, 10);
      if (errno != 0 || *end != '\0') return false;
      return type == Long || (v >= INT32_MIN && v <= INT32_MAX);
    }
    case Double:
      std::strtod(value.c_str(), &end);
      return errno == 0 && *end == '\0';
    default:
      return true;
  }
}

std::optional<std::string> TopicConfigRefusal(const std::string& name, const std::string& value) {
  struct Choices {
    const char* name;
    std::vector<std::string> allowed;
    bool list;
  };
  static const Choices choices[] = {
      {"cleanup.policy", {"compact", "delete"}, true},
      {"compression.type", {"uncompressed", "zstd", "lz4", "snappy", "gzip", "producer"}, false},
      {"message.timestamp.type", {"CreateTime", "LogAppendTime"}, false},
  };
  for (const Choices& c : choices) {
    if (name != c.name) continue;
    std::vector<std::string> items;
    if (c.list) {
      for (size_t at = 0;;) {
        const size_t comma = value.find(',', at);
        std::string item = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        items.push_back(item);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else {
      items.push_back(value);
    }
    std::string shown;
    for (const auto& a : c.allowed) shown += (shown.empty() ? "" : ", ") + a;
    for (const auto& item : items) {
      if (std::find(c.allowed.begin(), c.allowed.end(), item) == c.allowed.end()) {
        return "String must be one of: " + shown;
      }
    }
    return std::nullopt;
  }
  struct Least {
    const char* name;
    long long least;
  };
  static const Least least[] = {
      {"delete.retention.ms", 0},   {"file.delete.delay.ms", 0},  {"flush.messages", 1},
      {"flush.ms", 0},              {"index.interval.bytes", 0},  {"max.compaction.lag.ms", 1},
      {"max.message.bytes", 0},     {"min.compaction.lag.ms", 0}, {"min.insync.replicas", 1},
      {"retention.ms", -1},         {"segment.bytes", 14},        {"segment.index.bytes", 4},
      {"segment.jitter.ms", 0},     {"segment.ms", 1},
  };
  for (const Least& l : least) {
    if (name == l.name && std::strtoll(value.c_str(), nullptr, 10) < l.least) {
      return "Value must be at least " + std::to_string(l.least);
    }
  }
  if (name == "min.cleanable.dirty.ratio") {
    const double d = std::strtod(value.c_str(), nullptr);
    if (d < 0 || d > 1) return std::string("Value must be no more than 1");
  }
  return std::nullopt;
}

}  // namespace vorn::testing::kafka
