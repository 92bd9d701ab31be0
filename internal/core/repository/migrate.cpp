#include "internal/core/repository/migrate.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "internal/common/sqlite_db.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {
namespace {

struct Batch {
  std::string_view table;
  std::string_view script;
};

// One batch per table, in creation order: the table, then its indexes.
constexpr std::array<Batch, 20> kBatches = {{
    {"brokers", R"(
CREATE TABLE IF NOT EXISTS brokers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    type TEXT NOT NULL,
    properties TEXT DEFAULT '{}',
    enabled INTEGER DEFAULT 1,
    verified INTEGER DEFAULT 0,
    last_error TEXT,
    warnings TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    off_by_verification INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_brokers_type ON brokers(type);
CREATE INDEX IF NOT EXISTS idx_brokers_enabled ON brokers(enabled);
)"},
    {"favorites", R"(
CREATE TABLE IF NOT EXISTS favorites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL DEFAULT 1,
    favorites TEXT DEFAULT '[]'
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_favorites_user ON favorites(user_id);
)"},
    {"users", R"(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    login TEXT NOT NULL UNIQUE,
    last_login DATETIME DEFAULT CURRENT_TIMESTAMP,
    settings TEXT DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_users_login ON users(login);
)"},
    {"template_headers", R"(
CREATE TABLE IF NOT EXISTS template_headers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    author_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    creation_date DATETIME DEFAULT CURRENT_TIMESTAMP,
    queue TEXT DEFAULT '{}',
    internal INTEGER DEFAULT 0,
    FOREIGN KEY (author_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_template_headers_author ON template_headers(author_id);
)"},
    {"templates", R"(
CREATE TABLE IF NOT EXISTS templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_header_id INTEGER NOT NULL UNIQUE,
    template TEXT DEFAULT '{}',
    FOREIGN KEY (template_header_id) REFERENCES template_headers(id) ON DELETE CASCADE
);
)"},
    {"user_templates", R"(
CREATE TABLE IF NOT EXISTS user_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    header_id INTEGER NOT NULL,
    UNIQUE (user_id, header_id),
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (header_id) REFERENCES template_headers(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_templates_user ON user_templates(user_id);
CREATE INDEX IF NOT EXISTS idx_user_templates_header ON user_templates(header_id);
)"},
    {"user_parameters", R"(
CREATE TABLE IF NOT EXISTS user_parameters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL UNIQUE,
    parameters TEXT DEFAULT '[]',
    FOREIGN KEY (user_id) REFERENCES users(id)
);
)"},
    {"http_collections", R"(
CREATE TABLE IF NOT EXISTS http_collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    author_id INTEGER NOT NULL,
    description TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (author_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_http_collections_author ON http_collections(author_id);
)"},
    {"user_http_collections", R"(
CREATE TABLE IF NOT EXISTS user_http_collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    collection_id INTEGER NOT NULL,
    UNIQUE (user_id, collection_id),
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_http_collections_user ON user_http_collections(user_id);
CREATE INDEX IF NOT EXISTS idx_user_http_collections_collection
    ON user_http_collections(collection_id);
)"},
    {"http_folders", R"(
CREATE TABLE IF NOT EXISTS http_folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    collection_id INTEGER NOT NULL,
    context_path TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (collection_id, context_path, name),
    FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_http_folders_collection ON http_folders(collection_id);
CREATE INDEX IF NOT EXISTS idx_http_folders_collection_context
    ON http_folders(collection_id, context_path);
)"},
    {"http_requests", R"(
CREATE TABLE IF NOT EXISTS http_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    author_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    url TEXT NOT NULL,
    method TEXT NOT NULL,
    http_params TEXT DEFAULT '[]',
    authorization TEXT DEFAULT '{}',
    headers TEXT DEFAULT '[]',
    body TEXT DEFAULT '{}',
    collection_id INTEGER NOT NULL,
    path TEXT NOT NULL DEFAULT '/',
    settings TEXT DEFAULT '{}',
    internal INTEGER DEFAULT 0,
    params TEXT DEFAULT '[]',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    scripts TEXT DEFAULT '{}',
    FOREIGN KEY (author_id) REFERENCES users(id),
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (collection_id) REFERENCES http_collections(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_http_requests_collection ON http_requests(collection_id);
CREATE INDEX IF NOT EXISTS idx_http_requests_collection_path ON http_requests(collection_id, path);
CREATE INDEX IF NOT EXISTS idx_http_requests_user ON http_requests(user_id);
)"},
    {"http_responses_request", R"(
CREATE TABLE IF NOT EXISTS http_responses_request (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    request_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    network TEXT DEFAULT '{}',
    headers TEXT DEFAULT '{}',
    body BLOB,
    duration INTEGER DEFAULT 0,
    status INTEGER DEFAULT 0,
    size INTEGER DEFAULT 0,
    url TEXT DEFAULT '',
    method TEXT DEFAULT '',
    request_params TEXT DEFAULT '[]',
    request_http_params TEXT DEFAULT '[]',
    request_headers TEXT DEFAULT '[]',
    request_body TEXT DEFAULT '{}',
    authorization TEXT DEFAULT '{}',
    path TEXT,
    FOREIGN KEY (request_id) REFERENCES http_requests(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_http_responses_request_id ON http_responses_request(request_id);
)"},
    {"notifications", R"(
CREATE TABLE IF NOT EXISTS notifications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    sender TEXT NOT NULL,
    sent_date DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    unread INTEGER NOT NULL,
    type TEXT NOT NULL,
    sub_type TEXT NOT NULL,
    message_args TEXT NOT NULL DEFAULT '{}',
    FOREIGN KEY (user_id) REFERENCES users(id)
);
)"},
    {"reviews", R"(
CREATE TABLE IF NOT EXISTS reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT,
    author TEXT,
    creation_date DATETIME NOT NULL,
    rate TEXT NOT NULL,
    comment TEXT NOT NULL
);
)"},
    {"scenario_groups", R"(
CREATE TABLE IF NOT EXISTS scenario_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (user_id, name),
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_scenario_groups_user ON scenario_groups(user_id);
)"},
    {"scenarios", R"(
CREATE TABLE IF NOT EXISTS scenarios (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    author_id INTEGER NOT NULL,
    group_id INTEGER,
    timeout TEXT,
    status TEXT NOT NULL DEFAULT 'CREATED',
    validated INTEGER NOT NULL DEFAULT 0,
    creation_date DATETIME NOT NULL,
    bpmn_process TEXT,
    version_id INTEGER,
    start_variables TEXT,
    UNIQUE (user_id, name),
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (author_id) REFERENCES users(id),
    FOREIGN KEY (group_id) REFERENCES scenario_groups(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_scenarios_user ON scenarios(user_id);
CREATE INDEX IF NOT EXISTS idx_scenarios_group ON scenarios(group_id);
)"},
    {"scenario_schedules", R"(
CREATE TABLE IF NOT EXISTS scenario_schedules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scenario_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    name TEXT,
    cron TEXT,
    fire_time TEXT,
    iterations INTEGER DEFAULT 0,
    creation_date DATETIME,
    enable INTEGER DEFAULT 0,
    FOREIGN KEY (scenario_id) REFERENCES scenarios(id) ON DELETE CASCADE,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_scenario_schedules_scenario ON scenario_schedules(scenario_id);
)"},
    {"connection_credentials", R"(
CREATE TABLE IF NOT EXISTS connection_credentials (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    author_id INTEGER NOT NULL,
    properties TEXT NOT NULL DEFAULT '{}',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (user_id, name),
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (author_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_conn_cred_user ON connection_credentials(user_id);
)"},
    {"connection_credentials_shares", R"(
CREATE TABLE IF NOT EXISTS connection_credentials_shares (
    credentials_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (credentials_id, user_id),
    FOREIGN KEY (credentials_id) REFERENCES connection_credentials(id) ON DELETE CASCADE,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_conn_cred_shares_user ON connection_credentials_shares(user_id);
)"},
    {"actions", R"(
CREATE TABLE IF NOT EXISTS actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    creation_date DATETIME NOT NULL,
    sub_type TEXT NOT NULL,
    type TEXT NOT NULL,
    message_args TEXT NOT NULL DEFAULT '{}',
    FOREIGN KEY (user_id) REFERENCES users(id)
);
)"},
}};

// Adds a column that older files made the table without (see Migrate). The table, name and type
// are the fixed ones there.
Status EnsureColumn(sql::Database& db, std::string_view table, std::string_view name,
                    std::string_view type) {
  auto rows = db.Query("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?",
                       {std::string(table), std::string(name)});
  if (!rows) return FailWrap(fmt::format("check {}.{} column", table, name), rows.error());
  int64_t count = rows->rows.empty() ? 0 : rows->rows.front().Int(0);
  if (count > 0) return {};
  auto added = db.Exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, name, type));
  if (!added) return FailWrap(fmt::format("add {}.{}", table, name), added.error());
  return {};
}

}  // namespace

Status Migrate(sql::Database& db) {
  // A new file's tables in one commit that waits for no disk sync.
  return common::WithoutSyncPerCommit(db, [&]() -> Status {
    for (const Batch& batch : kBatches) {
      if (auto st = db.ExecScript(batch.script); !st) {
        return FailWrap(fmt::format("failed to create {} table", batch.table), st.error());
      }
    }
    // Came later than the tables: a scenario's version and start variables, and why a broker is
    // off (older brokers count as turned off by the user).
    VORN_TRY(EnsureColumn(db, "scenarios", "version_id", "INTEGER"));
    VORN_TRY(EnsureColumn(db, "scenarios", "start_variables", "TEXT"));
    return EnsureColumn(db, "brokers", "off_by_verification", "INTEGER DEFAULT 0");
  });
}

}  // namespace vorn::core::repository
