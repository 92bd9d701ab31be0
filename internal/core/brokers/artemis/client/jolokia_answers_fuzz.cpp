// What a Jolokia endpoint answers, as it comes: the JSON lists of the broker's connections,
// sessions, producers and consumers, the string-like attribute values, the values that hold JSON
// texts and the texts of error statuses. Each reads or fails with an error text, whatever the bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/artemis/client/api_client.hpp"
#include "internal/core/brokers/artemis/service/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::artemis::client;
  std::string_view text = vorn::fuzz::Text(data, size);
  auto read_or_say = [](const auto& r) { return r || !r.error().Text().empty(); };
  auto connections = DecodeConnections(text);
  FUZZ_CHECK(read_or_say(connections));
  if (connections) FUZZ_CHECK(connections->size() <= size);
  FUZZ_CHECK(read_or_say(DecodeSessions(text)));
  FUZZ_CHECK(read_or_say(DecodeProducers(text)));
  FUZZ_CHECK(read_or_say(DecodeConsumers(text)));
  FUZZ_CHECK(read_or_say(UnmarshalStringLike(text)));
  const vorn::json::Value inner = vorn::json::Value::String(std::string(text));
  FUZZ_CHECK(read_or_say(vorn::artemis::ParseJSONString(&inner)));
  for (int status : {400, 404, 500}) FUZZ_CHECK(!JolokiaHTTPError(status, text).Text().empty());
  return 0;
}
