// The run-context API's handlers: the run-context store, and the engine for deploy, start and
// stop. Deploy, start and stop act only on scenarios of the current user.
#pragma once

#include <functional>
#include <memory>

#include "internal/context/runtime/store.hpp"
#include "internal/context/workflow/engine.hpp"
#include "pkg/context/api/server.hpp"

namespace vorn::context {

// Whether the scenario id is one of the current user's scenarios.
using OwnsScenario = std::function<Result<bool>(int64_t scenario_id)>;

class Server : public contextapi::ServerInterface {
 public:
  Server(std::shared_ptr<runtime::Store> store, std::shared_ptr<workflow::Engine> engine,
         OwnsScenario owns)
      : store_(std::move(store)), workflow_(std::move(engine)), owns_(std::move(owns)) {}

  Status ContextMessage(http::Context& c, contextapi::ContextMessageParams params) override;
  Status DeleteScenario(http::Context& c, int64_t uuid) override;
  Status DeployScenario(http::Context& c) override;
  Status ExecuteSql(http::Context& c, contextapi::ExecuteSqlParams params) override;
  Status GetContext(http::Context& c, int64_t scenario_id,
                    contextapi::GetContextParams params) override;
  Status GetMessages(http::Context& c, std::string broker_name, std::string queue_name,
                     contextapi::GetMessagesParams params) override;
  Status GetRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                    contextapi::GetRequestParams params) override;
  Status GetTask(http::Context& c, int64_t scenario_uuid, std::string task_uuid,
                 contextapi::GetTaskParams params) override;
  Status SendMessage(http::Context& c, std::string broker_name, std::string queue_name,
                     contextapi::SendMessageParams params) override;
  Status SendRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                     contextapi::SendRequestParams params) override;
  Status StartScenario(http::Context& c, int64_t uuid,
                       contextapi::StartScenarioParams params) override;
  Status StopScenario(http::Context& c, int64_t uuid) override;
  Status UpdateContext(http::Context& c, int64_t scenario_id,
                       contextapi::UpdateContextParams params) override;

 private:
  Status CheckOwner(int64_t scenario_id);

  std::shared_ptr<runtime::Store> store_;
  std::shared_ptr<workflow::Engine> workflow_;
  OwnsScenario owns_;
};

}  // namespace vorn::context
