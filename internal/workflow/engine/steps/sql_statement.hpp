// The SQL step's statement: its text with run-variable placeholders ("%{name}") turned into
// parameter markers of the driver ($1, $2, ... for PostgreSQL; ?1, ?2, ... for SQLite) and the
// variables bound as parameters, so a variable's value never becomes SQL text; and the saved
// credentials the step may connect with.
//
// Where a placeholder stands:
//   - in the statement itself (a value: WHERE id = %{id}): one marker, the variable bound with its
//     type (a text as text, a whole number as an integer, another number as a double, true or
//     false, a list or object as its JSON text);
//   - inside a quoted text ('%{name}'): a whole-literal placeholder becomes the marker bound as
//     text, which the database reads as it would read the literal; a placeholder among other
//     characters ('%%{name}%') splits the literal into a concatenation
//     ('%' || CAST($1 AS TEXT) || '%');
//   - in a comment, a quoted name ("...", and `...` or [...] for SQLite), a PostgreSQL
//     dollar-quoted body, or any other prefixed literal: left as written.
// A placeholder whose variable the run does not have (or holds null) is left as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/core/model/credentials/connection_credentials.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/userdb/userdb.hpp"

namespace vorn::core::repository::credentials {
class Repository;
}

namespace vorn::workflow::engine::steps {

// The most that the values bound into one statement hold together.
inline constexpr size_t kMaxBoundBytes = size_t{32} << 20;

struct BoundStatement {
  std::string text;                   // the trimmed SQL with parameter markers
  std::vector<userdb::Param> params;  // one per marker, in marker order
  bool unresolved = false;            // "%{" is still in the text
  // Set when the values passed kMaxBoundBytes: the binding stopped there and the statement is
  // not run (text::kErrFilledTooLarge).
  std::optional<Error> error;
};

// `sql` trimmed, its placeholders bound for `driver` from `vars` (none: the text stays as it is).
BoundStatement BindRunVariables(std::string_view sql,
                                const std::optional<context::runtime::Variables>& vars,
                                userdb::Driver driver);

// The SQL as the step logs it: the text before substitution, trimmed, cut after 2048 code points
// and then followed by "…(truncated)".
std::string SqlForLog(std::string_view sql);

// A failure of the SQL step before the database is reached: the line to log and the error (the
// caller puts "SEND_SQL <node>: " before it).
struct SqlStepFailure {
  std::string log;
  Error error;
};

// Whether the scenario's owner may use the credentials: the owner's own, or shared with the owner.
// Fails when the share check fails.
Result<bool> MayUseCredentials(core::repository::credentials::Repository& repo,
                               const core::model::credentials::ConnectionCredentialsEntity& c,
                               int64_t scenario_owner_id);

// Loads credentials `credentials_id`, checks that the scenario's owner may use them and turns their
// "url", "login" and "password" into a connection. Failures: "credentials: <cause>",
// "connection credentials <id> not found", "share check: <cause>", "forbidden credentials <id>",
// "dsn: <cause>".
tl::expected<core::service::credentials::DSN, SqlStepFailure> ConnectionForScenario(
    core::repository::credentials::Repository& repo, int64_t credentials_id,
    int64_t scenario_owner_id);

}  // namespace vorn::workflow::engine::steps
