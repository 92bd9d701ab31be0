// The stream reader's decoders on arbitrary bytes: a delivered chunk and its messages, and an
// AMQP 1.0 message on its own, each an error or records, never a crash; what decodes turns into
// browsed records whose JSON writes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/amqp10.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/codec.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"
#include "internal/platform/json/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::rabbitmq;
  std::string_view in = vorn::fuzz::Text(data, size);
  auto chunk = stream::ReadChunk(in, 1 << 20);
  if (chunk) {
    size_t total = 0;
    for (const auto& m : chunk->messages) total += m.size();
    FUZZ_CHECK(total <= (1u << 20));
    for (const auto& m : chunk->messages) {
      auto dto = StreamMessageToDto(m, 1);
      if (dto) FUZZ_CHECK(vorn::json::Encode(*dto).has_value());
    }
  }
  auto msg = stream::DecodeAmqp10Message(in);
  if (msg) {
    for (const auto& [k, v] : msg->application_properties) (void)stream::Amqp10Text(v);
    auto dto = StreamMessageToDto(in, 1);
    FUZZ_CHECK(dto.has_value());
    FUZZ_CHECK(vorn::json::Encode(*dto).has_value());
  }
  (void)stream::ParseFrame(in);
  return 0;
}
