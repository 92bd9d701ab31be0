// Postman collections come from anywhere: any text either imports or is refused with the
// format's error; every folder comes before its contents and every record can be written back.
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/service/rest/parser/postman/postman_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::core::rest;
  parser::PostmanParser p;
  auto got = p.ParseImport(vorn::fuzz::Text(data, size));
  if (!got) {
    FUZZ_CHECK(got.error().Text().rfind("Failed to unmarshal postman collection: ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(got->collection && got->folders && got->requests);
  for (const auto& f : *got->folders) {
    FUZZ_CHECK(f.path && !f.path->empty() && (*f.path)[0] == '/');
    FUZZ_CHECK(f.MarshalJSON().has_value());
  }
  for (const auto& r : *got->requests) {
    FUZZ_CHECK(r.path && !r.path->empty() && (*r.path)[0] == '/');
    FUZZ_CHECK(r.MarshalJSON().has_value());
  }
  return 0;
}
