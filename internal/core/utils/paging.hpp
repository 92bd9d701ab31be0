// Page arithmetic of the paged lists, safe for any page number and page size a client sends:
// nothing here leaves the signed 64-bit range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vorn::core::utils {

// Pages needed for `total` rows (0 for none); `per_page` > 0.
inline int64_t PageCount(int64_t total, int64_t per_page) {
  return total <= 0 ? 0 : (total - 1) / per_page + 1;
}

// The index of the first row of page `page` (from 1), or the largest index when the product
// leaves the range: such a page lies beyond any list. `page` and `per_page` > 0.
inline int64_t PageStart(int64_t page, int64_t per_page) {
  int64_t start = 0;
  if (__builtin_mul_overflow(page - 1, per_page, &start)) {
    return std::numeric_limits<int64_t>::max();
  }
  return start;
}

// The rows of one page of a list of `total`: [start, start + count); count 0 beyond the end.
struct PageRange {
  int64_t start = 0;
  int64_t count = 0;
};
inline PageRange PageOf(int64_t total, int64_t page, int64_t per_page) {
  const int64_t start = PageStart(page, per_page);
  if (start >= total) return {total, 0};
  return {start, std::min(per_page, total - start)};
}

// Whether row `index` (from 0) lies on the page that starts at `start`.
inline bool OnPage(int64_t index, int64_t start, int64_t per_page) {
  return index >= start && index - start < per_page;
}

}  // namespace vorn::core::utils
