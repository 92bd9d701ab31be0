// The statements a user typed: cut into single statements where a ";" ends one (not inside a
// string literal, a quoted identifier or a comment), and the check that keeps the statements with
// dedicated endpoints out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::kafka::ksql {

// Each statement trimmed, with its ";"; pieces holding nothing but blanks and comments are left
// out.
std::vector<std::string> SplitStatements(std::string_view block);

// The statement's leading keyword (after blanks and comments), upper-cased; "" when none.
std::string LeadingKeyword(std::string_view statement);

// "unsupported command contains %s; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN" when
// the statement starts with LIST, SHOW, DESCRIBE or EXPLAIN.
Status ValidateStatementSQL(std::string_view statement);

// Whether a query is a push query: "EMIT CHANGES" outside literals and comments.
bool IsPushQuery(std::string_view query);

}  // namespace vorn::kafka::ksql
