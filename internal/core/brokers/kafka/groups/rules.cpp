#include "internal/core/brokers/kafka/groups/rules.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "internal/platform/base/text.hpp"

namespace vorn::kafka::groups {
namespace {

struct StateRow {
  std::string_view normalised, state;
};
constexpr std::array<StateRow, 5> kStates{{
    {"STABLE", "STABLE"},
    {"COMPLETINGREBALANCE", "COMPLETING_REBALANCE"},
    {"PREPARINGREBALANCE", "PREPARING_REBALANCE"},
    {"EMPTY", "EMPTY"},
    {"DEAD", "DEAD"},
}};

int StateIndex(std::string_view broker_state) {
  std::string n;
  for (char ch : broker_state) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') continue;
    n.push_back(ch);
  }
  n = text::AsciiUpper(n);
  for (size_t i = 0; i < kStates.size(); ++i) {
    if (kStates[i].normalised == n) return static_cast<int>(i);
  }
  return static_cast<int>(kStates.size());
}

}  // namespace

std::string MapGroupState(std::string_view broker_state) {
  int i = StateIndex(broker_state);
  return i < static_cast<int>(kStates.size()) ? std::string(kStates[i].state) : "UNKNOWN";
}

int StateWeight(std::string_view broker_state) { return StateIndex(broker_state); }

bool MatchesStateFilter(std::string_view broker_state, const std::vector<std::string>& states) {
  if (states.empty()) return true;
  std::string mapped = MapGroupState(broker_state);
  return std::find(states.begin(), states.end(), mapped) != states.end();
}

void SortDescriptions(std::vector<GroupDescription>& groups, std::string_view order_by,
                      std::string_view sort_order) {
  const bool desc = sort_order == "DESC";
  auto ordered = [desc](const auto& a, const auto& b) { return desc ? b < a : a < b; };
  if (order_by == "STATE") {
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      return ordered(StateWeight(a.state), StateWeight(b.state));
    });
  } else if (order_by == "MEMBERS") {
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      return ordered(a.members.size(), b.members.size());
    });
  } else {
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      return ordered(text::AsciiLower(a.group_id), text::AsciiLower(b.group_id));
    });
  }
}

PageCut CutPage(size_t n, int64_t page, int64_t per_page) {
  PageCut cut;
  if (page < 1) page = 1;
  if (per_page < 1) per_page = 1;
  const auto per = static_cast<uint64_t>(per_page);
  cut.page_count = static_cast<int64_t>((n + per - 1) / per);
  const auto skipped_pages = static_cast<uint64_t>(page - 1);
  cut.begin = skipped_pages > n / per ? n : std::min<size_t>(n, skipped_pages * per);
  cut.end = std::min<uint64_t>(n, cut.begin + per);
  return cut;
}

std::optional<int64_t> Lag(const OffsetMap& committed, const OffsetMap& ends,
                           const std::function<bool(const TopicPartition&)>& counts) {
  int64_t sum = 0;
  for (const auto& [tp, offset] : committed) {
    if (counts && !counts(tp)) continue;
    auto end = ends.find(tp);
    if (end == ends.end()) return std::nullopt;
    sum += end->second - offset;
  }
  return sum;
}

void RunBounded(const CallContext& ctx, size_t n, size_t limit,
                const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  const size_t workers = std::clamp<size_t>(limit, 1, n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    while (!ctx.Stopped()) {
      size_t i = next.fetch_add(1);
      if (i >= n) return;
      fn(i);
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  threads.clear();  // joins
}

}  // namespace vorn::kafka::groups
