// A system library opened by the first call that needs it rather than by the loader at start-up:
// the program starts without its pages, its relocations and its own dependencies, and pays for
// them once, when a feature that uses it is first used.
#pragma once

#include <string>

#include "internal/platform/base/error.hpp"

namespace vorn {

class SharedLibrary {
 public:
  // Opens the library by its fixed file name (a soname such as "libcurl.so.4", found on the
  // loader's usual path). It stays open for the life of the program. Fails with
  // "load <soname>: <the loader's reason>".
  static Result<SharedLibrary> Open(const char* soname);

  // The address of the function `name`; fails with "<soname>: no function <name>".
  Result<void*> Function(const char* name) const;

  // Sets `slot` (a pointer to a function of the library's API) to the function `name`.
  template <class F>
  Status Bind(const char* name, F*& slot) const {
    VORN_ASSIGN_OR_RETURN(void* address, Function(name));
    slot = reinterpret_cast<F*>(address);
    return {};
  }

 private:
  SharedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}

  std::string soname_;
  void* handle_ = nullptr;
};

// The table `api` of a library's functions, filled on the first call (from any thread) by opening
// `soname` and calling `bind(library, api)` (a Status), then `setup(api)` (a Status); kept for the
// life of the program. Later calls return the first outcome; errors begin with "<what>: ".
template <class Api, class BindFn, class SetupFn>
Result<const Api*> LoadOnce(Api& api, const char* soname, const char* what, BindFn bind,
                            SetupFn setup) {
  static const Result<const Api*> loaded = [&]() -> Result<const Api*> {
    auto lib = SharedLibrary::Open(soname);
    if (!lib) return FailWrap(what, lib.error());
    if (auto bound = bind(*lib, api); !bound) return FailWrap(what, bound.error());
    if (auto ready = setup(api); !ready) return FailWrap(what, ready.error());
    return &api;
  }();
  return loaded;
}

// True when the library `soname` is loaded in this process (by the loader or by Open).
bool SharedLibraryLoaded(const char* soname);

}  // namespace vorn
