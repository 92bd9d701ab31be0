// The binary protocol's packets as this client writes and reads them: requests (a length, a
// header map with the request type and the request id, a body map) and responses (status, request
// id, the returned values or the server's error text). Decoding never trusts the packet: a
// truncated or oversized packet, a value of the wrong type or nesting beyond the limit is an error
// of that packet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/tarantool/client/value.hpp"
#include "internal/platform/base/answer_budget.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::tarantool::iproto {

enum RequestType : uint32_t {
  kAuth = 0x07,
  kEval = 0x08,
  kCall = 0x0a,
  kPing = 0x40,
};

// The largest response this client reads (its length prefix is checked before reading it).
inline constexpr uint64_t kMaxPacket = limits::kMaxAnswerBytes;
// The deepest nesting of lists and maps a response may have.
inline constexpr int kMaxDepth = 64;
// The greeting: two lines of 64 bytes, the version line and the base64 salt.
inline constexpr size_t kGreetingSize = 128;
// The length prefix of a packet: at most five bytes.
inline constexpr size_t kMaxLengthPrefix = 5;

struct Greeting {
  std::string version;  // "Tarantool 2.6.0 (Binary) <uuid>"
  std::string salt;     // decoded, at least 20 bytes
};
Result<Greeting> ParseGreeting(std::string_view bytes);

// The chap-sha1 scramble of a password against a greeting's salt.
std::string Scramble(std::string_view salt, std::string_view password);

void EncodeValue(std::string& out, const Value& v);

// One request packet with its length prefix. `body` is the encoded body map.
std::string EncodeRequest(uint32_t type, uint64_t sync, std::string_view body);
std::string EvalBody(std::string_view expr, const std::vector<Value>& args);
std::string CallBody(std::string_view function, const std::vector<Value>& args);
std::string AuthBody(std::string_view user, std::string_view scramble);

// The length a packet's prefix announces: needs the prefix's first byte to know its size.
size_t LengthPrefixSize(uint8_t first);
Result<uint64_t> DecodeLength(std::string_view prefix);

struct Response {
  uint64_t sync = 0;
  uint32_t code = 0;  // 0 for success, else the server's error code
  std::string error;  // the server's error message when code is not 0
  bool push = false;  // an out-of-band message of a running request, not its answer
  std::vector<Value> data;
};
// A packet after its length prefix: the header map, then the body map (possibly absent). The
// values' memory is taken from `budget` (one of the answer bounds when none is given); over it the
// packet is an error.
Result<Response> DecodeResponse(std::string_view packet, limits::AnswerBudget* budget = nullptr);

// One MessagePack value from `*p` (advanced past it), checked against `end`.
Result<Value> DecodeValue(const char** p, const char* end, limits::AnswerBudget* budget = nullptr);

}  // namespace vorn::tarantool::iproto
