// The keys of an etcd cluster: a paged, searched list with the keys' remaining times to live,
// one key, creation and update with an optional time to live (through a lease), deletion, and a
// raw read of every key under a prefix. The list is sorted by key bytes before paging, and keys
// under "vorn/watchers/" (the personal watcher records) are hidden unless asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/etcd.gen.hpp"

namespace vorn::etcd {

class BrokerService;

inline constexpr std::string_view kWatcherRecordsPrefix = "vorn/watchers/";
// The page size of a list request without one, or with one below 1.
inline constexpr int64_t kDefaultPageSize = 10;

struct Page {
  int64_t page = 1;
  int64_t size = kDefaultPageSize;
};
// A page request's page (below 1: 1) and size (absent or below 1: the default).
Page PageOf(std::optional<int64_t> page, std::optional<int64_t> size);
// The page's slice [begin, end) of `count` items, and the page count.
struct Slice {
  size_t begin = 0;
  size_t end = 0;
  int64_t page_count = 0;
};
Slice SliceOf(const Page& p, size_t count);

struct KeyListParams {
  std::optional<int64_t> page;
  std::optional<int64_t> limit;
  std::optional<std::string> search;
  std::optional<bool> show_watchers;
};

class KeyService {
 public:
  explicit KeyService(BrokerService* brokers) : brokers_(brokers) {}

  Result<std::pair<std::vector<models::EtcdKey>, int64_t>> GetKeyValues(
      std::string_view broker_name, const KeyListParams& params) const;
  // "etcd key %s does not exist".
  Result<models::EtcdKey> GetKeyValue(std::string_view broker_name,
                                      std::string_view key_name) const;
  // "etcd key %s already exists".
  Result<models::EtcdKey> CreateKeyValue(std::string_view broker_name,
                                         const models::EtcdKey& key) const;
  // "etcd key %s does not exist".
  Result<models::EtcdKey> UpdateKeyValue(std::string_view broker_name,
                                         const models::EtcdKey& key) const;
  Status DeleteKeyValue(std::string_view broker_name, std::string_view key_name) const;
  Status DeleteKeyValues(std::string_view broker_name,
                         const std::optional<std::vector<std::string>>& names) const;
  // Every key that begins with `prefix`, in key order; an empty prefix is refused.
  Result<std::vector<client::KeyValue>> GetKeyValuesByPrefix(std::string_view broker_name,
                                                             std::string_view prefix) const;

 private:
  Result<models::EtcdKey> Write(std::string_view broker_name, const models::EtcdKey& key,
                                bool must_exist) const;
  BrokerService* brokers_;
};

}  // namespace vorn::etcd
