// A failure inside a request that is not an error value: an operation without an implementation,
// a programming error. The HTTP frame's recovery step catches it, logs it with the stack recorded
// where it was raised, and answers it through the error handler.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& what);
  const std::string& Stack() const { return stack_; }

 private:
  std::string stack_;
};

// A readable dump of the calling thread's stack, at most `max_bytes` long.
std::string StackDump(size_t max_bytes = 4096);

}  // namespace vorn
