// Reading ksqlDB answers: the entity arrays of statements (stream, table and query lists,
// descriptions, other results) and the line-delimited stream of a query (also framed as one JSON
// array over lines). Pure functions over bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka::ksql {

// At most this many rows of a query are kept.
inline constexpr size_t kMaxQueryRows = 5000;
// A line of the query stream may be this long.
inline constexpr size_t kMaxQueryLine = 16u << 20;

Result<std::pair<std::vector<models::KsqlResourceDto>, std::vector<std::string>>>
ParseSourceDescriptionsResponse(std::string_view body);
Result<std::pair<std::vector<models::KsqlQueryDto>, std::vector<std::string>>> ParseQueriesResponse(
    std::string_view body);
Result<models::KsqlResourceDescriptionDto> ParseDescribeResponse(std::string_view body);
Result<models::KsqlQueryDescriptionDto> ParseExplainResponse(std::string_view body);
// One result for any statement; an error status gives the KsqlHTTPError text.
Result<std::vector<models::KsqlStatementResultDto>> ParseStatementResponse(std::string_view body,
                                                                           int status);
// The columns and at most kMaxQueryRows rows (`truncated` when more came); lines that are neither
// a header nor a row are skipped, and an answer of no such line but white space fails with "the
// answer holds no query result: " and its text (the first 256 bytes), or its length when it is no
// text.
Result<models::KsqlQueryResultDto> ParseQueryStreamBody(std::string_view body);
std::vector<std::string> ColumnNamesFromSchema(std::string_view schema);

// The value rules the records share.
std::string IdToString(const json::Value& v);
std::string MetricValue(const json::Value& v);

}  // namespace vorn::kafka::ksql
