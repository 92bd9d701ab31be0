// Stored map columns and sealed property maps are read back from the database file.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/json/string_maps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::json;
  std::string_view text = vorn::fuzz::Text(data, size);
  if (auto m = ReadStringMap(text); m && *m) {
    auto back = ReadStringMap(WriteStringMap(**m));
    FUZZ_CHECK(back && *back && **back == **m);
  }
  if (auto m = ReadStringListMap(text); m && *m) {
    auto back = ReadStringListMap(WriteStringListMap(**m));
    FUZZ_CHECK(back && *back && **back == **m);
  }
  if (auto m = ReadStringMembers(text, {"host", "Port", "user"})) {
    for (const auto& [k, v] : *m) FUZZ_CHECK(k == "host" || k == "Port" || k == "user");
  }
  return 0;
}
