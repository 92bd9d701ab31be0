// The JetStream management answers on arbitrary bytes: an answer or an error, never a crash; an
// answer read turns into the stream and consumer records, whose JSON writes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/nats/client/connection.hpp"
#include "internal/core/brokers/nats/service/consumer_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/platform/json/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::nats;
  auto answer = client::ReadApiAnswer(vorn::fuzz::Text(data, size));
  if (!answer) {
    FUZZ_CHECK(answer.error().Text().rfind("nats: ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(answer->is_object());
  FUZZ_CHECK(vorn::json::Encode(StreamInfoToDto(*answer, false)).has_value());
  FUZZ_CHECK(vorn::json::Encode(ConsumerInfoToDto(*answer)).has_value());
  if (const vorn::json::Value* cfg = answer->Find("config")) {
    FUZZ_CHECK(vorn::json::Encode(StreamConfigFromJs(*cfg)).has_value());
    FUZZ_CHECK(vorn::json::Encode(ConsumerConfigFromJs(*cfg)).has_value());
  }
  for (const char* list : {"streams", "consumers"}) {
    const vorn::json::Value* items = answer->Find(list);
    if (items == nullptr || !items->is_array()) continue;
    for (const vorn::json::Value& item : items->array()) {
      FUZZ_CHECK(vorn::json::Encode(StreamInfoToDto(item, true)).has_value());
    }
  }
  return 0;
}
