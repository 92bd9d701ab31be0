// Topic and broker configuration entries the test broker knows, with their defaults and the broker
// settings a topic entry falls back to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing::kafka {

// Config types as DescribeConfigs v3 numbers them.
enum ConfigType : int8_t { Boolean = 1, String = 2, Int = 3, Long = 5, Double = 6, List = 7, Password = 9 };

struct TopicConfigDef {
  const char* name;
  const char* default_value;
  ConfigType type;
  // Broker settings that give the topic's default, highest priority first, with the factor that
  // turns the broker value into the topic's unit (hours into milliseconds).
  std::vector<std::pair<const char*, int64_t>> synonyms;
};

struct BrokerConfigDef {
  const char* name;
  std::optional<std::string> default_value;  // DEFAULT_CONFIG value; nothing is a null value
  ConfigType type;
  bool read_only = false;
  bool sensitive = false;
};

const std::vector<TopicConfigDef>& TopicConfigs();
const TopicConfigDef* FindTopicConfig(const std::string& name);
const std::vector<BrokerConfigDef>& BrokerConfigs();
const BrokerConfigDef* FindBrokerConfig(const std::string& name);
// Whether `value` is acceptable for an entry of `type`.
bool ValidConfigValue(ConfigType type, const std::string& value);
// Why a cluster refuses `value` for the topic config `name` although it reads as its type (a value
// outside the config's choices or range), in the cluster's words; none when it takes it.
std::optional<std::string> TopicConfigRefusal(const std::string& name, const std::string& value);

}  // namespace vorn::testing::kafka
