// The bounds on what a server may send to one of the backend's clients. Every client that reads
// an answer from a broker, a data store or an HTTP peer checks these before it takes memory: no
// buffer is sized from a length the peer claims ahead of the bytes that carry it, and a decoder
// builds no more elements than the bytes actually received can hold.
#pragma once

#include <cstddef>

namespace vorn::limits {

// Bytes of one answer (a reply, a frame, a packet or an HTTP body) a client accepts.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
// Elements (array items, map entries, list members) a decoder builds from one answer.
inline constexpr std::size_t kMaxAnswerElements = std::size_t{1} << 22;
// Nesting depth of one answer's arrays and maps.
inline constexpr std::size_t kMaxAnswerDepth = 512;

}  // namespace vorn::limits
