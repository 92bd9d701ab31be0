// The Tarantool area's routes under "/core/tarantool/": broker review and configuration, queue
// tubes, spaces, queue tasks and tuples. Input errors answer 400, service failures 500, both as
// {"error": text}; lists are paged here.
#pragma once

#include <memory>

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/service/queues.hpp"
#include "internal/core/brokers/tarantool/service/spaces.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"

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

// Registers the 19 routes in place of the generated ones.
void RegisterRoutes(http::App& app, api::ServedOperations* served,
                    std::shared_ptr<Services> services);

// A formatted tuple value as the answer writes it: true/false as booleans, decimal integers as
// integers, finite decimal numbers as numbers, everything else ("1" and "0" are integers,
// "NaN" and "Inf" stay texts) as the text.
json::Value ParseFormattedValue(const std::string& text);

}  // namespace vorn::tarantool
