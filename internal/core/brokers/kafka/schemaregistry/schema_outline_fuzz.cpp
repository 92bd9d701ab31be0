// The schemas a registry answers with, as they come: the kind inferred and the outline of each
// kind's named types built from any text, with no more objects than the schema has bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/kafka/schemaregistry/outline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::kafka::schemaregistry;
  std::string_view schema = vorn::fuzz::Text(data, size);
  std::string kind = ResolveSchemaTypeKind("", schema);
  FUZZ_CHECK(kind == "AVRO" || kind == "JSON" || kind == "PROTOBUF");
  (void)InferSchemaTypeFromPayload(schema);
  for (std::string_view type : {"AVRO", "JSON", "PROTOBUF"}) {
    auto objects = ParseSchemaStructure(schema, type);
    FUZZ_CHECK(objects.size() <= size + 1);
  }
  return 0;
}
