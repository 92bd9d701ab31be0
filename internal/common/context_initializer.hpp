// The context initializers: the areas that build their services once at start-up and put their
// strict handlers into the composite handler (core notifications, Redis, etcd, in that order).
#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::common {

class VornStrictHandler;
class VornContextInitializer;

using ContextInitializers = std::vector<std::shared_ptr<VornContextInitializer>>;

class VornContextInitializer {
 public:
  virtual ~VornContextInitializer() = default;

  // Builds the area's services and handlers and keeps them. `ctx` ends when the service stops;
  // `all` is the whole list, in which an initializer may find one that ran before it
  // (FindInitializer) and take its services.
  virtual Status Initialize(std::stop_token ctx, log::Logger& logger,
                            const ContextInitializers& all) = 0;

  // Puts the area's handlers into the composite's slots of that area, and touches no other slot.
  virtual void RegisterHandlers(VornStrictHandler& composite) = 0;
};

// The first initializer of kind T in `all`, or null.
template <class T>
std::shared_ptr<T> FindInitializer(const ContextInitializers& all) {
  for (const auto& init : all) {
    if (auto found = std::dynamic_pointer_cast<T>(init)) return found;
  }
  return nullptr;
}

// Start-up: for each initializer in list order, Initialize and then RegisterHandlers, so that each
// one has registered before the next is initialized. A failed Initialize is logged and start-up
// goes on with RegisterHandlers (an area without its services leaves its slots empty, and their
// operations answer "unimplemented").
void RunContextInitializers(std::stop_token ctx, log::Logger& logger,
                            const ContextInitializers& all, VornStrictHandler& composite);

}  // namespace vorn::common
