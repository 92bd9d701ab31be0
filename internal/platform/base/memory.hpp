// How the process's allocator treats large blocks.
#pragma once

namespace vorn {

// Blocks of 128 KiB and more are mapped on their own and given back to the system when freed,
// always: without this the allocator raises its threshold to the size of the largest block freed
// so far, and from then on such blocks (the Kafka client's receive buffers, a page's answer) stay
// in a thread's heap, which keeps the most it ever held. Call once at start, before other threads.
void KeepLargeBlocksOutOfTheHeap();

}  // namespace vorn
