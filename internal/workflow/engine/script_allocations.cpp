#include "internal/workflow/engine/script_allocations.hpp"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vorn::workflow::engine::interpreter::allocations {

namespace {

// The interpreter library, recognised by its file name.
constexpr char kLibraryName[] = "libmozjs-";

thread_local Account* t_account = nullptr;
thread_local Watcher* t_watcher = nullptr;
thread_local int t_collecting = 0;

// The counted blocks by address: open addressing with linear probing, in shards of their own lock.
class Registry {
 public:
  void Insert(void* p, Account* account, size_t size) {
    const uint64_t h = Hash(p);
    Shard& s = shards_[h >> (64 - kShardBits)];
    std::lock_guard lock(s.mu);
    if ((s.used + 1) * 2 > s.mask + 1 && !Grow(s))
      return;  // not counted when the table cannot grow
    size_t i = h & s.mask;
    while (s.slots[i].key != 0 && s.slots[i].key != Key(p)) i = (i + 1) & s.mask;
    Slot& slot = s.slots[i];
    if (slot.key != 0) {
      // A block freed where it was not seen: its address is taken again.
      slot.account->bytes.fetch_sub(static_cast<int64_t>(slot.size), std::memory_order_relaxed);
    } else {
      ++s.used;
    }
    slot = Slot{Key(p), account, size};
    account->bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  }

  // Takes `p` off its account; gives that account, or nullptr when `p` was not counted.
  Account* Erase(void* p) {
    const uint64_t h = Hash(p);
    Shard& s = shards_[h >> (64 - kShardBits)];
    std::lock_guard lock(s.mu);
    if (s.slots == nullptr) return nullptr;
    size_t i = h & s.mask;
    while (s.slots[i].key != Key(p)) {
      if (s.slots[i].key == 0) return nullptr;
      i = (i + 1) & s.mask;
    }
    Account* account = s.slots[i].account;
    account->bytes.fetch_sub(static_cast<int64_t>(s.slots[i].size), std::memory_order_relaxed);
    // Backward shift: each entry after the gap that may not stay where it is moves into it.
    s.slots[i].key = 0;
    --s.used;
    for (size_t j = (i + 1) & s.mask; s.slots[j].key != 0; j = (j + 1) & s.mask) {
      const size_t home = Hash(reinterpret_cast<void*>(s.slots[j].key)) & s.mask;
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      s.slots[i] = s.slots[j];
      s.slots[j].key = 0;
      i = j;
    }
    return account;
  }

 private:
  struct Slot {
    uintptr_t key = 0;
    Account* account = nullptr;
    size_t size = 0;
  };
  struct alignas(64) Shard {
    std::mutex mu;
    Slot* slots = nullptr;
    size_t mask = 0;
    size_t used = 0;
  };
  static constexpr int kShardBits = 6;

  static uintptr_t Key(void* p) { return reinterpret_cast<uintptr_t>(p); }
  static uint64_t Hash(void* p) { return (Key(p) >> 4) * 0x9E3779B97F4A7C15ull; }

  static bool Grow(Shard& s) {
    const size_t capacity = s.slots == nullptr ? 1024 : (s.mask + 1) * 2;
    auto* slots = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
    if (slots == nullptr) return false;
    for (size_t i = 0; s.slots != nullptr && i <= s.mask; ++i) {
      if (s.slots[i].key == 0) continue;
      size_t j = Hash(reinterpret_cast<void*>(s.slots[i].key)) & (capacity - 1);
      while (slots[j].key != 0) j = (j + 1) & (capacity - 1);
      slots[j] = s.slots[i];
    }
    free(s.slots);
    s.slots = slots;
    s.mask = capacity - 1;
    return true;
  }

  Shard shards_[size_t{1} << kShardBits];
};

// Never destroyed: the interpreter frees blocks until the process ends.
Registry& Blocks() {
  static auto* registry = new Registry();
  return *registry;
}

bool MayTake(size_t size) {
  return size < Watcher::kLarge || t_watcher == nullptr || t_collecting || t_watcher->MayTake(size);
}

void Took(void* p, Account* account) {
  Blocks().Insert(p, account, malloc_usable_size(p));
  if (t_watcher != nullptr && t_collecting == 0) t_watcher->Took();
}

void* Malloc(size_t size) {
  Account* account = t_account;
  if (account == nullptr) return malloc(size);
  if (!MayTake(size)) return nullptr;
  void* p = malloc(size);
  if (p != nullptr) Took(p, account);
  return p;
}

void* Calloc(size_t count, size_t size) {
  Account* account = t_account;
  if (account == nullptr) return calloc(count, size);
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  if (!MayTake(bytes)) return nullptr;
  void* p = calloc(count, size);
  if (p != nullptr) Took(p, account);
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  // Off the table first: once freed, the address may be another thread's.
  Blocks().Erase(p);
  free(p);
}

void* Realloc(void* p, size_t size) {
  if (p == nullptr) return Malloc(size);
  if (size == 0) {  // frees `p`, as the C library's does
    Free(p);
    return nullptr;
  }
  Account* account = t_account;
  const size_t old_size = malloc_usable_size(p);
  if (account != nullptr && size > old_size && !MayTake(size - old_size)) return nullptr;
  Account* was = Blocks().Erase(p);
  void* q = realloc(p, size);
  if (q == nullptr) {
    if (was != nullptr) Blocks().Insert(p, was, old_size);
    return nullptr;
  }
  if (Account* owner = was != nullptr ? was : account; owner != nullptr) Took(q, owner);
  return q;
}

int PosixMemalign(void** out, size_t alignment, size_t size) {
  Account* account = t_account;
  if (account != nullptr && !MayTake(size)) return ENOMEM;
  const int rc = posix_memalign(out, alignment, size);
  if (rc == 0 && account != nullptr) Took(*out, account);
  return rc;
}

void* Memalign(size_t alignment, size_t size) {
  Account* account = t_account;
  if (account != nullptr && !MayTake(size)) return nullptr;
  void* p = memalign(alignment, size);
  if (p != nullptr && account != nullptr) Took(p, account);
  return p;
}

void* Mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
  void* p = mmap(address, size, protection, flags, fd, offset);
  if (p != MAP_FAILED && t_watcher != nullptr) t_watcher->Mapped();
  return p;
}

struct Replacement {
  const char* name;
  void* function;
};
const Replacement kReplacements[] = {
    {"malloc", reinterpret_cast<void*>(&Malloc)},
    {"calloc", reinterpret_cast<void*>(&Calloc)},
    {"realloc", reinterpret_cast<void*>(&Realloc)},
    {"free", reinterpret_cast<void*>(&Free)},
    {"posix_memalign", reinterpret_cast<void*>(&PosixMemalign)},
    {"memalign", reinterpret_cast<void*>(&Memalign)},
    {"mmap", reinterpret_cast<void*>(&Mmap)},
};

#if defined(__x86_64__)
constexpr uint32_t kGlobData = R_X86_64_GLOB_DAT;
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
#elif defined(__aarch64__)
constexpr uint32_t kGlobData = R_AARCH64_GLOB_DAT;
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
#endif

struct Patched {
  int found_library = 0;
  int replaced = 0;
};

// Writes the replacements into the import table of the interpreter library.
int PatchLibrary(dl_phdr_info* info, size_t, void* data) {
#if defined(__x86_64__) || defined(__aarch64__)
  auto* patched = static_cast<Patched*>(data);
  if (info->dlpi_name == nullptr || strstr(info->dlpi_name, kLibraryName) == nullptr) return 0;
  ++patched->found_library;
  const ElfW(Addr) base = info->dlpi_addr;
  const ElfW(Dyn)* dynamic = nullptr;
  ElfW(Addr) relro_begin = 0;
  ElfW(Addr) relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) {
      relro_begin = base + ph.p_vaddr;
      relro_end = relro_begin + ph.p_memsz;
    }
  }
  if (dynamic == nullptr) return 1;
  // The loader has made these addresses absolute already, on the systems where it does.
  auto address = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr));
        break;
      case DT_STRTAB:
        names = reinterpret_cast<const char*>(address(d->d_un.d_ptr));
        break;
      case DT_RELA:
        tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr));
        break;
      case DT_RELASZ:
        sizes[0] = d->d_un.d_val;
        break;
      case DT_JMPREL:
        tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr));
        break;
      case DT_PLTRELSZ:
        sizes[1] = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || names == nullptr) return 1;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int t = 0; t < 2; ++t) {
    for (size_t k = 0; tables[t] != nullptr && k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
      const ElfW(Rela)& r = tables[t][k];
      const auto type = static_cast<uint32_t>(ELF64_R_TYPE(r.r_info));
      if (type != kGlobData && type != kJumpSlot) continue;
      const char* name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
      for (const Replacement& replacement : kReplacements) {
        if (strcmp(name, replacement.name) != 0) continue;
        auto* slot = reinterpret_cast<void**>(base + r.r_offset);
        const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
        // The loader made read-only the whole pages of that range only (as glibc does).
        const bool read_only = at >= (relro_begin & ~(page - 1)) && at < (relro_end & ~(page - 1));
        void* first = reinterpret_cast<void*>(at & ~(page - 1));
        if (read_only && mprotect(first, page, PROT_READ | PROT_WRITE) != 0) return 1;
        __atomic_store_n(slot, replacement.function, __ATOMIC_RELEASE);
        if (read_only) mprotect(first, page, PROT_READ);
        ++patched->replaced;
      }
    }
  }
#endif
  return 1;
}

}  // namespace

bool Install() {
  static const bool installed = [] {
    Patched patched;
    dl_iterate_phdr(PatchLibrary, &patched);
    return patched.found_library == 1 && patched.replaced > 0;
  }();
  return installed;
}

void SetThreadAccount(Account* account) { t_account = account; }
void SetThreadWatcher(Watcher* watcher) { t_watcher = watcher; }
void BeginCollection() { ++t_collecting; }
void EndCollection() {
  if (t_collecting > 0) --t_collecting;
}

}  // namespace vorn::workflow::engine::interpreter::allocations
