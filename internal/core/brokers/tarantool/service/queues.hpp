// The tubes of the server's queue module (list, one tube, statistics, create with type and
// options, drop) and their tasks (list by the tube's tuple layout, put, delete, bury,
// acknowledge). Names and option values reach the server quoted, task data as a long-bracket
// literal decoded by the server's JSON module.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/service/spaces.hpp"
#include "pkg/models/tarantool.gen.hpp"

namespace vorn::tarantool {

class QueueService {
 public:
  explicit QueueService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

  Result<std::vector<models::TarantoolQueueDto>> GetQueues(std::stop_token stop,
                                                           std::string_view broker,
                                                           const std::optional<std::string>& search,
                                                           const std::optional<std::string>& type);
  Result<models::TarantoolQueueDto> GetQueue(std::stop_token stop, std::string_view broker,
                                             std::string_view queue);
  Result<models::TarantoolQueueReviewDto> GetQueueReview(std::stop_token stop,
                                                         std::string_view broker,
                                                         std::string_view queue);
  // `options`: a map value (or nil) of the module's tube options, passed through.
  Result<models::TarantoolQueueDto> CreateQueue(std::stop_token stop, std::string_view broker,
                                                std::string_view queue, std::string_view type,
                                                const Value& options);
  Status DeleteQueue(std::stop_token stop, std::string_view broker, std::string_view queue);

 private:
  Status CheckQueueModuleAvailable(std::stop_token stop, Connection& c);
  std::shared_ptr<BrokerService> brokers_;
};

class TaskService {
 public:
  TaskService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<QueueService> queues,
              std::shared_ptr<TupleService> tuples)
      : brokers_(std::move(brokers)), queues_(std::move(queues)), tuples_(std::move(tuples)) {}

  // Also the scenario engine's read step: order "OLDEST_FIRST" or "NEWEST_FIRST" by `created`.
  Result<std::vector<models::TarantoolTaskDto>> GetTasks(std::stop_token stop,
                                                         std::string_view broker,
                                                         std::string_view queue,
                                                         const std::optional<std::string>& search,
                                                         const std::optional<std::string>& order,
                                                         const std::optional<std::string>& status);
  // `options`: a map value (or nil) of the module's put options, passed through.
  Status CreateTask(std::stop_token stop, std::string_view broker, std::string_view queue,
                    std::string_view data, const Value& options);
  Status DeleteTask(std::stop_token stop, std::string_view broker, std::string_view queue,
                    int64_t task_id);
  Status BuryTask(std::stop_token stop, std::string_view broker, std::string_view queue,
                  int64_t task_id);
  Status AcknowledgeTask(std::stop_token stop, std::string_view broker, std::string_view queue,
                         int64_t task_id);

 private:
  Status TaskCall(std::stop_token stop, std::string_view broker, std::string_view queue,
                  int64_t task_id, std::string_view tmpl, std::string_view log_message,
                  std::string_view error_text);
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<QueueService> queues_;
  std::shared_ptr<TupleService> tuples_;
};

std::optional<models::TarantoolQueueDto> ParseQueueTuple(const Value::Array& tuple,
                                                         log::Logger* logger);
std::optional<models::TarantoolTaskDto> ParseTaskTuple(const Value::Array& tuple,
                                                       std::string_view queue_type);
// The module's type name of an API type; any other text is "fifo".
std::string ModuleTypeName(std::string_view api_type);

}  // namespace vorn::tarantool
