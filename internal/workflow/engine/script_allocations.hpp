// The interpreter module's count of the memory the interpreter (libmozjs) takes from the C heap.
// Its allocation functions are replaced, in the library's own table of imported functions, by ones
// that pass each call on to the C library and keep every block taken on a counted thread, with its
// size and the thread's account; a block freed on any thread (the interpreter frees much on its
// helper threads) is taken off the account it was charged to. So an account holds exactly what the
// thread's interpreter holds on the heap, whatever holds it (objects, strings, arrays, buffers).
//
// Part of libvorn_script.so only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vorn::workflow::engine::interpreter::allocations {

struct Account {
  std::atomic<int64_t> bytes{0};
};

// What the script running on a thread does with the blocks the thread takes: asked before each
// large one, told after each one, and told when the thread maps memory.
class Watcher {
 public:
  // Blocks of at least this size are asked for: the contents of buffers, strings and arrays. The
  // interpreter's own bookkeeping, some of which it may not do without, takes smaller ones.
  static constexpr size_t kLarge = size_t{1} << 20;
  // False refuses the block (the interpreter then reports that it is out of memory).
  virtual bool MayTake(size_t size) = 0;
  virtual void Took() = 0;
  // The thread mapped memory (the garbage-collected heap grows by whole chunks, mapped by the
  // thread that needs one).
  virtual void Mapped() = 0;

 protected:
  ~Watcher() = default;
};

// Replaces the interpreter library's allocation functions, once, before it allocates; false when
// that cannot be done (then nothing is counted).
bool Install();

// The account that blocks taken on the calling thread are charged to from now on (nullptr: none).
void SetThreadAccount(Account* account);
// The watcher of the calling thread's allocations (nullptr: none); none is asked while the thread
// collects garbage (between a collection's begin and its end, which may nest).
void SetThreadWatcher(Watcher* watcher);
void BeginCollection();
void EndCollection();

}  // namespace vorn::workflow::engine::interpreter::allocations
