#include "internal/platform/base/memory.hpp"

#include <malloc.h>

namespace vorn {

void KeepLargeBlocksOutOfTheHeap() {
  // Setting the threshold fixes it (and the heap's trim threshold with it).
  constexpr int kMappedFrom = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

}  // namespace vorn
