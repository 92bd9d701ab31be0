// The relay's reading of a NATS server's stream on arbitrary bytes: never a crash, the bytes let
// through never more than those read, and the same verdict however the stream is split in reads
// (the first input byte picks the splits).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/nats/client/relay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::nats::client::ServerStreamCheck;
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 17;
  const std::string_view stream = vorn::fuzz::Text(data + 1, size - 1);
  ServerStreamCheck whole;
  whole.Feed(stream);
  ServerStreamCheck split;
  for (size_t at = 0; at < stream.size(); at += step) {
    const ServerStreamCheck::Verdict before = split.verdict();
    split.Feed(stream.substr(at, step));
    FUZZ_CHECK(before == ServerStreamCheck::Verdict::kFine || split.verdict() == before);
  }
  FUZZ_CHECK(whole.released() <= stream.size());
  FUZZ_CHECK(split.verdict() == whole.verdict());
  FUZZ_CHECK(split.reason() == whole.reason());
  FUZZ_CHECK(split.released() == whole.released());
  FUZZ_CHECK(whole.reason().empty() == (whole.verdict() != ServerStreamCheck::Verdict::kOverBound));
  return 0;
}
