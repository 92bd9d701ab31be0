// Request bodies and stored JSON go through the reader. What it reads writes back to a text that
// reads to the same value; what it refuses carries an offset inside the text.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::json;
  std::string_view text = vorn::fuzz::Text(data, size);
  const auto n = static_cast<std::int64_t>(size);
  ReadIssue issue;
  auto v = Parse(text, &issue);
  if (!v) {
    FUZZ_CHECK(issue.kind == ReadIssue::Kind::kSyntax || issue.kind == ReadIssue::Kind::kEndOfInput);
    FUZZ_CHECK(!issue.message.empty());
    if (issue.kind == ReadIssue::Kind::kSyntax) FUZZ_CHECK(issue.offset >= 1 && issue.offset <= n);
    if (issue.kind == ReadIssue::Kind::kEndOfInput) FUZZ_CHECK(issue.offset == n);
    (void)StreamReaderText(issue);
  } else {
    for (KeyOrder order : {KeyOrder::kAsRead, KeyOrder::kSortedDeep}) {
      std::string written = Serialize(*v, order);
      auto again = Parse(written);
      FUZZ_CHECK(again);
      FUZZ_CHECK(Serialize(*again, order) == written);
    }
    std::int64_t after = OffsetAfterValue(text, 0);
    FUZZ_CHECK(after >= 1 && after <= n);
  }

  // A stream reader's view: the first value, whatever follows it.
  std::size_t consumed = 0;
  ParseOptions stream;
  stream.allow_trailing = true;
  if (auto first = Parse(text, nullptr, stream, &consumed)) {
    FUZZ_CHECK(consumed <= size);
    if (v) FUZZ_CHECK(Serialize(*first) == Serialize(*v));
  }
  return 0;
}
