// What a Kafka Connect worker answers, as it comes: a connector record, the list of connector
// names and a configuration read as texts, or an error with a text, whatever the bytes; a record
// read writes back as JSON.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/kafka/connect/client.hpp"
#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/platform/json/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::kafka::connect;
  std::string_view body = vorn::fuzz::Text(data, size);
  if (auto wire = ParseConnectorWire(body)) {
    vorn::json::Writer w;
    FUZZ_CHECK(ToJson(w, *wire));
  } else {
    FUZZ_CHECK(!wire.error().Text().empty());
  }
  if (auto names = DecodeConnectorNames(body)) {
    FUZZ_CHECK(names->size() <= size);
  } else {
    FUZZ_CHECK(!names.error().Text().empty());
  }
  if (auto config = ParseStringConfig(body)) {
    FUZZ_CHECK(config->size() <= size);
  } else {
    FUZZ_CHECK(!config.error().Text().empty());
  }
  return 0;
}
