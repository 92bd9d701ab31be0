// What a Kafka node's metrics endpoint answers, as it comes: the exposition format read line by
// line into samples (no more samples than lines, every value finite) and the node's traffic
// rates taken from them.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/kafka/service/cluster_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::kafka;
  std::string_view text = vorn::fuzz::Text(data, size);
  auto samples = ParsePrometheusText(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  FUZZ_CHECK(samples.size() <= lines);
  for (const auto& s : samples) {
    FUZZ_CHECK(std::isfinite(s.value));
    FUZZ_CHECK(!s.name.empty() && s.name.size() <= size);
  }
  TrafficRates r = BrokerTrafficRates(samples);
  if (r.bytes_in) FUZZ_CHECK(std::isfinite(*r.bytes_in));
  if (r.bytes_out) FUZZ_CHECK(std::isfinite(*r.bytes_out));
  return 0;
}
