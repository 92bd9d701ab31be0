// Request paths are routed as the client wrote them, before anything else looks at them.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/http/http.hpp"

namespace {

struct Table {
  vorn::http::Router router;
  Table() {
    auto ok = [](vorn::http::Context&) -> vorn::Status { return {}; };
    for (const char* pattern :
         {"/health", "/core/info", "/core/topics", "/core/topics/:name", "/core/topics/:name/messages",
          "/core/topics/:name/messages/:offset", "/core/:area/items/:id", "/static/*", "/api/:v/*",
          "/", "/a/b/c/d/e/f/g/h", "/:a/:b/:c/:d"}) {
      router.Add("GET", pattern, ok);
    }
    router.Add("DELETE", "/core/topics/:name", ok);
    router.Add("POST", "/core/topics/:name/messages", ok);
    router.Add("PUT", "/*", ok);
  }
};

size_t ParamsOf(std::string_view pattern) {
  size_t n = 0;
  size_t pos = 0;
  while ((pos = pattern.find('/', pos)) != std::string_view::npos) {
    ++pos;
    if (pos < pattern.size() && (pattern[pos] == ':' || pattern[pos] == '*')) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Table table;
  static constexpr const char* kMethods[] = {"GET", "DELETE", "POST", "PUT", "PATCH", ""};
  if (size == 0) return 0;
  std::string_view method = kMethods[data[0] % 6];
  std::string_view path = vorn::fuzz::Text(data + 1, size - 1);
  auto m = table.router.Find(method, path);
  if (m.handler) {
    FUZZ_CHECK(!m.method_not_allowed);
    FUZZ_CHECK(!m.pattern.empty());
    FUZZ_CHECK(m.params.size() == ParamsOf(m.pattern));
  } else {
    FUZZ_CHECK(m.pattern.empty() && m.params.empty());
  }
  return 0;
}
