// What a ksqlDB server answers, and the statement blocks users write, as they come: the splitter
// gives statements that are parts of the block, and every answer decoder reads or fails with an
// error, whatever the bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/brokers/kafka/ksql/decode.hpp"
#include "internal/core/brokers/kafka/ksql/statements.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::kafka::ksql;
  std::string_view text = vorn::fuzz::Text(data, size);

  for (const std::string& s : SplitStatements(text)) {
    (void)LeadingKeyword(s);
    (void)ValidateStatementSQL(s);
    (void)IsPushQuery(s);
  }

  auto failed_with_text = [](const auto& r) { return r || !r.error().Text().empty(); };
  FUZZ_CHECK(failed_with_text(ParseSourceDescriptionsResponse(text)));
  FUZZ_CHECK(failed_with_text(ParseQueriesResponse(text)));
  FUZZ_CHECK(failed_with_text(ParseDescribeResponse(text)));
  FUZZ_CHECK(failed_with_text(ParseExplainResponse(text)));
  FUZZ_CHECK(failed_with_text(ParseStatementResponse(text, 200)));
  FUZZ_CHECK(failed_with_text(ParseStatementResponse(text, 400)));
  if (auto result = ParseQueryStreamBody(text); result && result->rows) {
    FUZZ_CHECK(result->rows->size() <= kMaxQueryRows);
  }
  (void)ColumnNamesFromSchema(text);
  return 0;
}
