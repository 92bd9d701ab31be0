// The management API's answers come from the server as they are: each decoder either reads a
// record or fails with an error naming its step, whatever the bytes; an error status is worded
// with the status whatever its body.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/rabbitmq/client/api_client.hpp"

namespace {

template <class R>
void Check(const R& r, std::string_view step) {
  if (!r) FUZZ_CHECK(r.error().Text().rfind(step, 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::rabbitmq::client;
  std::string_view body = vorn::fuzz::Text(data, size);
  Check(DecodeOverview(body), "decode overview: ");
  Check(DecodeNodes(body), "decode nodes: ");
  Check(DecodeConnections(body), "decode connections: ");
  Check(DecodeQueueBindings(body), "decode bindings: ");
  Check(DecodeExchangeBindings(body), "decode bindings: ");
  Check(DecodeConsumers(body), "decode consumers: ");
  Check(DecodeExchanges(body), "decode exchanges: ");
  FUZZ_CHECK(StatusError(500, body).Text().rfind("unexpected status: 500", 0) == 0);
  if (auto queues = DecodeQueues(body)) {
    FUZZ_CHECK(queues->size() <= size);
    for (const auto& q : *queues) (void)q.GetArgument("x-queue-type");
  } else {
    FUZZ_CHECK(queues.error().Text().rfind("decode queues: ", 0) == 0);
  }
  return 0;
}
