// Request bodies decoded into the API's records and unions: whatever decodes writes back to a
// text that decodes to the same encoding. The first byte picks the type.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "pkg/models/rest.gen.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace {

template <class U>
void Union(std::string_view text) {
  U u;
  if (!u.UnmarshalJSON(text)) return;
  auto written = u.MarshalJSON();
  if (!written) return;
  U again;
  FUZZ_CHECK(again.UnmarshalJSON(*written));
  auto rewritten = again.MarshalJSON();
  FUZZ_CHECK(rewritten && *rewritten == *written);
}

template <class T>
void Record(std::string_view text) {
  T r;
  if (!vorn::json::Decode(text, r)) return;
  auto written = vorn::json::Encode(r);
  if (!written) return;
  T again;
  FUZZ_CHECK(vorn::json::Decode(*written, again));
  auto rewritten = vorn::json::Encode(again);
  FUZZ_CHECK(rewritten && *rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::models;
  if (size == 0) return 0;
  std::string_view text = vorn::fuzz::Text(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: Union<Storable>(text); break;
    case 1: Union<HttpRequestDto>(text); break;
    case 2: Union<HttpAuthorization>(text); break;
    case 3: Union<TaskPropertiesDto>(text); break;
    case 4: Record<HttpExecutedRequestResponseDto>(text); break;
    case 5: Record<HttpRequestSettingsDto>(text); break;
  }
  return 0;
}
