// An imported scenario file, as a user uploads it: the import record read from any text, its
// document given the ids of the scenario it lands in, and what is read written back and read
// again to the same text.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/platform/json/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view text = fuzz::Text(data, size);
  models::ScenarioImportRequest req;
  if (!json::Decode(text, req)) return 0;
  auto written = json::Encode(req);
  FUZZ_CHECK(written);
  models::ScenarioImportRequest again;
  FUZZ_CHECK(json::Decode(*written, again));
  auto rewritten = json::Encode(again);
  FUZZ_CHECK(rewritten && *rewritten == *written);
  if (req.scenario && req.scenario->schema) {
    models::BpmnProcessDto doc = *req.scenario->schema;
    core::scenarios::RenameBpmnNodeIDs(&doc, req.scenario->id.value_or(0), 77);
    auto moved = json::Encode(doc);
    FUZZ_CHECK(moved);
    models::BpmnProcessDto back;
    FUZZ_CHECK(json::Decode(*moved, back));
  }
  return 0;
}
