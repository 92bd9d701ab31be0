// The run-context API under "/context/": its parameter records, the interface its handler
// implements, and the binding wrapper that reads each operation's parameters (path values in
// path order, then query values in record order, then the header) before calling the handler.
// Every binding failure is an HTTP error with status 400.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/context/api/records.hpp"

namespace vorn::contextapi {

struct ContextMessageParams {
  int64_t scenario_uuid = 0;
};
// The operations whose only parameter is the optional Authorization header.
struct AuthorizationParams {
  std::optional<std::string> authorization;
};
using GetContextParams = AuthorizationParams;
using GetRequestParams = AuthorizationParams;
using GetTaskParams = AuthorizationParams;
using SendRequestParams = AuthorizationParams;
using UpdateContextParams = AuthorizationParams;
struct StartScenarioParams {
  std::optional<bool> scheduled;
  std::optional<std::string> authorization;
};
struct GetMessagesParams {
  BrokerType broker_type;
  std::optional<std::string> queue_parent;
  int64_t page = 0;
  std::string authorization;
};
struct SendMessageParams {
  BrokerType broker_type;
  std::optional<std::string> queue_parent;
  std::optional<int64_t> iterations;
  std::string authorization;
};
struct ExecuteSqlParams {
  std::string sql;
  int64_t credentials_id = 0;
  std::optional<int64_t> scenario_uuid;
  std::optional<std::string> task_uuid;
  std::string token;
};

class ServerInterface {
 public:
  virtual ~ServerInterface() = default;
  virtual Status ContextMessage(http::Context& c, ContextMessageParams params) = 0;
  virtual Status DeleteScenario(http::Context& c, int64_t uuid) = 0;
  virtual Status DeployScenario(http::Context& c) = 0;
  virtual Status ExecuteSql(http::Context& c, ExecuteSqlParams params) = 0;
  virtual Status GetContext(http::Context& c, int64_t scenario_id, GetContextParams params) = 0;
  virtual Status GetMessages(http::Context& c, std::string broker_name, std::string queue_name,
                             GetMessagesParams params) = 0;
  virtual Status GetRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                            GetRequestParams params) = 0;
  virtual Status GetTask(http::Context& c, int64_t scenario_uuid, std::string task_uuid,
                         GetTaskParams params) = 0;
  virtual Status SendMessage(http::Context& c, std::string broker_name, std::string queue_name,
                             SendMessageParams params) = 0;
  virtual Status SendRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                             SendRequestParams params) = 0;
  virtual Status StartScenario(http::Context& c, int64_t uuid, StartScenarioParams params) = 0;
  virtual Status StopScenario(http::Context& c, int64_t uuid) = 0;
  virtual Status UpdateContext(http::Context& c, int64_t scenario_id,
                               UpdateContextParams params) = 0;
};

class ServerInterfaceWrapper {
 public:
  explicit ServerInterfaceWrapper(ServerInterface& handler) : Handler(handler) {}
  Status ContextMessage(http::Context& c) const;
  Status GetMessages(http::Context& c) const;
  Status SendMessage(http::Context& c) const;
  Status GetRequest(http::Context& c) const;
  Status SendRequest(http::Context& c) const;
  Status DeployScenario(http::Context& c) const;
  Status StopScenario(http::Context& c) const;
  Status GetTask(http::Context& c) const;
  Status DeleteScenario(http::Context& c) const;
  Status StartScenario(http::Context& c) const;
  Status ExecuteSql(http::Context& c) const;
  Status GetContext(http::Context& c) const;
  Status UpdateContext(http::Context& c) const;

  ServerInterface& Handler;
};

// One header value bound as text: "Expected one value for NAME, got N" for several; a missing
// required one "Header parameter NAME is required, but not found"; a missing optional one absent.
Status BindHeader(const http::Context& c, std::string_view name, bool required,
                  std::optional<std::string>& out);

// Registers the 13 routes, in the table's order, with `base_url` before each path. `handler`
// must outlive the application.
void RegisterHandlersWithBaseURL(http::App& app, ServerInterface& handler,
                                 std::string_view base_url);

}  // namespace vorn::contextapi
