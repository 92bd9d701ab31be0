// The configuration file is read at start-up from a folder anyone with the user's rights can
// write to: any text must either read or fail with an error, and every key must then be readable.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::config::Store store;
  store.SetEnvLookup([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  store.SetDefault("server.port", "21820");
  auto st = store.ReadYaml(vorn::fuzz::Text(data, size));
  if (!st) {
    FUZZ_CHECK(st.error().Text().rfind("While parsing config: yaml: line ", 0) == 0);
    return 0;
  }
  for (const char* key : {"server.port", "server.host", "statistic.interval", "audit.enabled",
                          "log.level", "a", "a.b"}) {
    (void)store.GetString(key);
    (void)store.GetBool(key);
    (void)store.GetDuration(key);
  }
  return 0;
}
