#include "internal/platform/base/shared_library.hpp"

#include <dlfcn.h>

namespace vorn {

Result<SharedLibrary> SharedLibrary::Open(const char* soname) {
  // Bound now, so that a missing function shows here rather than as a crash at its first call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Failf("load {}: {}", soname, why != nullptr ? why : "not found");
  }
  return SharedLibrary(soname, handle);
}

Result<void*> SharedLibrary::Function(const char* name) const {
  void* address = dlsym(handle_, name);
  if (address == nullptr) return Failf("{}: no function {}", soname_, name);
  return address;
}

bool SharedLibraryLoaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // only the reference NOLOAD took
  return true;
}

}  // namespace vorn
