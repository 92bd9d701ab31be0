// The Tarantool response decoder on arbitrary bytes: a length prefix and a packet, each an error
// or a value, never a crash; a decoded response's values print.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/tarantool/client/iproto_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::tarantool;
  std::string_view in = vorn::fuzz::Text(data, size);
  if (!in.empty()) {
    size_t prefix = iproto::LengthPrefixSize(static_cast<uint8_t>(in[0]));
    auto length = iproto::DecodeLength(in.substr(0, prefix));
    if (length) FUZZ_CHECK(*length <= iproto::kMaxPacket);
  }
  auto r = iproto::DecodeResponse(in);
  if (r) {
    for (const Value& v : r->data) (void)TextForm(v);
  }
  auto g = iproto::ParseGreeting(in);
  if (g) FUZZ_CHECK(g->salt.size() >= 20);
  return 0;
}
