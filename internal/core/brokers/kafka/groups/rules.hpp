// The consumer-group listing's rules that need no cluster: state names and weights, the state
// filter, the sort order, the page cut and the lag of a set of partitions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/groups/port.hpp"

namespace vorn::kafka::groups {

// The state as the API names it: the broker's text without blanks, upper-cased, looked up among
// STABLE, COMPLETING_REBALANCE, PREPARING_REBALANCE, EMPTY and DEAD; anything else is UNKNOWN.
std::string MapGroupState(std::string_view broker_state);
// 0 (STABLE) to 5 (UNKNOWN), in the order above.
int StateWeight(std::string_view broker_state);
// An empty filter lets every group pass; otherwise the mapped state must be one of the texts
// exactly.
bool MatchesStateFilter(std::string_view broker_state, const std::vector<std::string>& states);

// "STATE" by weight, "MEMBERS" by member count, anything else by the lower-cased group id;
// descending only for "DESC" exactly.
void SortDescriptions(std::vector<GroupDescription>& groups, std::string_view order_by,
                      std::string_view sort_order);

struct PageCut {
  int64_t page_count = 0;
  size_t begin = 0, end = 0;
};
// The page of `n` items (page and per_page at least 1); a page past the last is empty.
PageCut CutPage(size_t n, int64_t page, int64_t per_page);

// Committed offsets (only offsets >= 0) and known end offsets of some partitions.
using OffsetMap = std::map<TopicPartition, int64_t>;

// The lag of the committed partitions: the sum of end minus committed, each difference as it is
// (negative ones too); 0 without committed partitions; unknown as soon as one committed
// partition's end offset is unknown.
std::optional<int64_t> Lag(const OffsetMap& committed, const OffsetMap& ends,
                           const std::function<bool(const TopicPartition&)>& counts = nullptr);

// Runs fn(i) for every i below n with at most `limit` calls at once (at least one, never more
// than n); an index not yet started when the context stops is not run. Returns once every
// started call has ended.
void RunBounded(const CallContext& ctx, size_t n, size_t limit,
                const std::function<void(size_t)>& fn);

}  // namespace vorn::kafka::groups
