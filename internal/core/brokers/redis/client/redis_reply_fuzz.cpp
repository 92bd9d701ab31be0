// The Redis reply reader on arbitrary bytes: replies or an error, never a crash; the same bytes
// give the same replies however they are split, and what a small budget lets through stays
// within it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/redis/client/reply_reader.hpp"

namespace {

using vorn::redis::client::Reply;
using vorn::redis::client::ReplyReader;

struct Outcome {
  bool ok = true;
  std::vector<Reply> replies;
};

Outcome Read(ReplyReader& reader, std::string_view in, size_t step) {
  Outcome o;
  for (size_t i = 0; i < in.size() && o.ok; i += step) {
    o.ok = reader.Feed(in.substr(i, step), o.replies).has_value();
  }
  return o;
}

bool Same(const Reply& a, const Reply& b) {
  if (a.type != b.type || a.str != b.str || a.integer != b.integer ||
      a.elements.size() != b.elements.size()) {
    return false;
  }
  for (size_t i = 0; i < a.elements.size(); ++i) {
    if (!Same(a.elements[i], b.elements[i])) return false;
  }
  return true;
}

// Bytes a reply holds: its strings and one record per element; the elements it counts.
void Measure(const Reply& r, size_t& bytes, size_t& elements) {
  bytes += r.str.size() + sizeof(Reply);
  ++elements;
  for (const Reply& e : r.elements) Measure(e, bytes, elements);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = vorn::fuzz::Text(data, size);
  ReplyReader whole;
  Outcome a = Read(whole, in, in.size() == 0 ? 1 : in.size());
  const size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  ReplyReader split;
  Outcome b = Read(split, in, step);
  FUZZ_CHECK(a.ok == b.ok);
  FUZZ_CHECK(a.replies.size() == b.replies.size());
  for (size_t i = 0; i < a.replies.size(); ++i) FUZZ_CHECK(Same(a.replies[i], b.replies[i]));
  ReplyReader small(4096, 64, 8);
  Outcome c = Read(small, in, step);
  for (const Reply& r : c.replies) {
    size_t bytes = 0, elements = 0;
    Measure(r, bytes, elements);
    FUZZ_CHECK(bytes <= 4096);
    FUZZ_CHECK(elements <= 64);
  }
  return 0;
}
