#include "internal/platform/base/panic.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace vorn {

namespace {

// backtrace_symbols gives "binary(mangled+0x1f) [0x...]"; demangle the name part.
std::string Demangle(const char* line) {
  std::string s(line);
  auto open = s.find('(');
  auto plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !name) return s;
  return s.substr(0, open + 1) + name.get() + s.substr(plus);
}

}  // namespace

std::string StackDump(size_t max_bytes) {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
  std::string out;
  if (!symbols) return out;
  // Frame 0 is this function.
  for (int i = 1; i < n && out.size() < max_bytes; ++i) {
    out += Demangle(symbols.get()[i]);
    out += '\n';
  }
  if (out.size() > max_bytes) out.resize(max_bytes);
  return out;
}

Panic::Panic(const std::string& what) : std::runtime_error(what), stack_(StackDump()) {}

}  // namespace vorn
