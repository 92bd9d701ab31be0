// The page cut of the Kafka Connect and ksqlDB lists.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorn::kafka::ksql {

// The page (absent or below 1: 1) of the given size (absent or below 1: 10), and the page count
// (rounded up, at least 1). A page that starts at or past the end is empty.
template <class T>
std::pair<std::vector<T>, int64_t> Paginate(std::vector<T> items, std::optional<int64_t> page,
                                            std::optional<int64_t> per_page) {
  uint64_t p = page && *page >= 1 ? static_cast<uint64_t>(*page) : 1;
  uint64_t size = per_page && *per_page >= 1 ? static_cast<uint64_t>(*per_page) : 10;
  uint64_t n = items.size();
  auto count = static_cast<int64_t>((n + size - 1) / size);
  if (count < 1) count = 1;
  uint64_t k = p - 1;
  if (k != 0 && size > UINT64_MAX / k) return {{}, count};
  uint64_t start = k * size;
  if (start >= n) return {{}, count};
  uint64_t end = std::min(n, start + size);
  std::vector<T> out(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(start)),
                     std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
  return {std::move(out), count};
}

}  // namespace vorn::kafka::ksql
