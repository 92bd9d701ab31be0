// What an etcd gateway answers, as it comes: a unary reply read as a range, a lease or an error,
// and a watch stream cut into lines (the pump's own framing) whose responses are read the same way.
// Nothing read fails without a text, and no decoded range holds more entries than the answer has
// bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/core/brokers/etcd/client/stream_pump.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace {

void ReadReply(const vorn::json::Value& v, size_t size) {
  using namespace vorn::etcd::client;
  if (auto err = ReplyError(v)) FUZZ_CHECK(!err->Text().empty());
  (void)Int64Of(v.Find("count"));
  if (const auto* kvs = v.Find("kvs"); kvs != nullptr && kvs->is_array()) {
    FUZZ_CHECK(kvs->array().size() <= size);
    for (const auto& kv : kvs->array()) {
      KeyValue e = KeyValueOf(kv);
      FUZZ_CHECK(e.key.size() <= size && e.value.size() <= size);
    }
  }
  if (const auto* result = v.Find("result"); result != nullptr) {
    if (const auto* events = result->Find("events"); events != nullptr && events->is_array()) {
      for (const auto& ev : events->array()) {
        if (const auto* kv = ev.Find("kv")) (void)KeyValueOf(*kv);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vorn::fuzz::Text(data, size);
  if (auto v = vorn::json::ParseAnswer(text)) {
    ReadReply(*v, size);
  } else {
    FUZZ_CHECK(!v.error().Text().empty());
  }
  // A watch stream: one response a line, the rest waiting for more bytes.
  size_t used = 0;
  for (std::string_view line : vorn::etcd::client::CompleteLines(text, &used)) {
    FUZZ_CHECK(line.find('\n') == std::string_view::npos && !line.empty());
    if (auto v = vorn::json::ParseAnswer(line)) ReadReply(*v, size);
  }
  FUZZ_CHECK(used <= size);
  FUZZ_CHECK(text.substr(used).find('\n') == std::string_view::npos);
  return 0;
}
