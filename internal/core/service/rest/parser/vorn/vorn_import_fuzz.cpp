// Collection files come from anywhere: any text either imports or is refused with the format's
// error, and what is imported can be written back.
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/parser/vorn/vorn_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::core::rest;
  parser::VornParser p(nullptr, nullptr, nullptr);
  auto got = p.ParseImport(vorn::fuzz::Text(data, size));
  if (!got) {
    FUZZ_CHECK(got.error().Text().rfind("Cannot represent given content to VoRn collection: ", 0) ==
               0);
    return 0;
  }
  if (got->collection) (void)EncodeAny(*got->collection);
  for (const auto& f : got->folders.value_or(std::vector<vorn::models::FolderDto>{})) {
    (void)f.MarshalJSON();
  }
  for (const auto& r : got->requests.value_or(std::vector<vorn::models::HttpRequestDto>{})) {
    (void)r.MarshalJSON();
  }
  return 0;
}
