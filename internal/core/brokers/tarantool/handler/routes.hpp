// The Tarantool area under "/core/tarantool/": broker review and configuration, queue tubes,
// spaces, queue tasks and tuples. Input errors answer 400, service failures 500, both as
// {"error": text}; lists are paged here. The handler is the composite's Tarantool slot; inserting
// and deleting a tuple are routes of their own, which read the body as a JSON document in member
// order (a tuple's key is the values of its members in the order sent).
#pragma once

#include <memory>

#include "internal/common/tarantool_slots.gen.hpp"
#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/service/queues.hpp"
#include "internal/core/brokers/tarantool/service/spaces.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::tarantool {

// The services of the area over one broker service.
struct Services {
  explicit Services(std::shared_ptr<BrokerService> brokers);
  std::shared_ptr<BrokerService> brokers;
  std::shared_ptr<SpaceService> spaces;
  std::shared_ptr<TupleService> tuples;
  std::shared_ptr<QueueService> queues;
  std::shared_ptr<TaskService> tasks;
};

class Handler final : public common::TarantoolStrictHandler {
 public:
  explicit Handler(std::shared_ptr<Services> services);

  VORN_STRICT_OPERATION(GetServerInfo);
  VORN_STRICT_OPERATION(GetServerConfig);
  VORN_STRICT_OPERATION(GetQueues);
  VORN_STRICT_OPERATION(GetTarantoolQueueReview);
  VORN_STRICT_OPERATION(GetTarantoolQueue);
  // The type from the query, FIFO when absent, empty or UNKNOWN.
  VORN_STRICT_OPERATION(CreateTarantoolQueue);
  VORN_STRICT_OPERATION(DeleteTarantoolQueue);
  VORN_STRICT_OPERATION(GetAllSpaces);
  VORN_STRICT_OPERATION(GetSpace);
  VORN_STRICT_OPERATION(CreateSpace);
  VORN_STRICT_OPERATION(DeleteSpace);
  VORN_STRICT_OPERATION(GetQueueTasks);
  VORN_STRICT_OPERATION(CreateQueueTask);
  VORN_STRICT_OPERATION(DeleteQueueTask);
  VORN_STRICT_OPERATION(BuryQueueTask);
  VORN_STRICT_OPERATION(AcknowledgeQueueTask);
  // The tuples of one page; a page without tuples leaves "tuples" out.
  VORN_STRICT_OPERATION(GetTuples);

 private:
  using TaskCall = Status (TaskService::*)(std::stop_token, std::string_view, std::string_view,
                                           int64_t);
  // One call on one task, its failure logged under `log_message`.
  Status OnTask(const api::CallContext& ctx, const std::string& broker, const std::string& queue,
                int64_t id, std::string_view log_message, TaskCall call);

  std::shared_ptr<Services> s_;
  log::Logger* lg_;
};

// Registers the routes of inserting and deleting a tuple in place of the generated ones.
void RegisterRoutes(http::App& app, api::ServedOperations* served,
                    std::shared_ptr<Services> services);

// A formatted tuple value as the answer writes it: true/false as booleans, decimal integers as
// integers, finite decimal numbers as numbers, everything else ("1" and "0" are integers,
// "NaN" and "Inf" stay texts) as the text.
json::Value ParseFormattedValue(const std::string& text);

}  // namespace vorn::tarantool
