// Tarantool in the scenario steps: the read-message step reads the tasks of a queue in the order
// of the read ("OLDEST_FIRST" for a "FORWARD" node), those created outside the poll's window left
// out, each task's data its body and no headers. Templates of Tarantool queues are not sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/core/brokers/service_steps.hpp"

namespace vorn::tarantool {

class TaskService;

// A task is a candidate when it has no creation time, or that time lies in the window, both ends
// included. The queue module's time-limited drivers keep it in microseconds since 1970.
bool InTarantoolWindow(std::optional<int64_t> created_micros, const core::brokers::ReadWindow& w);

// A task's data as a JSON object (members in ascending order); "{}" when absent or not an object.
std::string TarantoolTaskDataJSON(const std::optional<json::Value>& data);

// Its part of the steps over the task service: a read, no send.
VORN_KIND_STEPS(TaskService);

}  // namespace vorn::tarantool
