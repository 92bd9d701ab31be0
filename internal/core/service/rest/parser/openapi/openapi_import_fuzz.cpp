// OpenAPI documents come from anywhere, as JSON or YAML: any text either imports or is refused
// with an "openapi: " error, within bounded time and memory (aliases, reference loops and deep
// schemas among them), and every request can be written back.
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/service/rest/parser/openapi/openapi_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::core::rest;
  parser::OpenApiParser p(nullptr);
  auto got = p.ParseImport(vorn::fuzz::Text(data, size));
  if (!got) {
    FUZZ_CHECK(got.error().Text().rfind("openapi: ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(got->collection && got->requests && !got->folders);
  for (const auto& r : *got->requests) FUZZ_CHECK(r.MarshalJSON().has_value());
  return 0;
}
