#include "internal/platform/base/memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace vorn {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_OWN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_OWN_MALLOC 1
#endif
#endif

// A block of a megabyte, freed and taken again (a client's receive buffer, one per answer it
// reads): each time it is mapped on its own and goes back to the system when freed, rather than
// staying in the heap once the first one was freed.
TEST(MemoryTest, LargeBlocksGoBackToTheSystemWhenFreed) {
#ifdef VORN_OWN_MALLOC
  GTEST_SKIP() << "the sanitizer's allocator keeps its own blocks";
#else
  KeepLargeBlocksOutOfTheHeap();
  for (size_t size : {size_t{256} << 10, size_t{1} << 20, size_t{4} << 20}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 3; ++round) {
      const size_t mapped_before = mallinfo2().hblkhd;
      void* block = std::malloc(size);
      ASSERT_NE(block, nullptr);
      EXPECT_GE(mallinfo2().hblkhd, mapped_before + size) << "round " << round;
      std::free(block);
      EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "round " << round;
    }
  }
#endif
}

}  // namespace
}  // namespace vorn
