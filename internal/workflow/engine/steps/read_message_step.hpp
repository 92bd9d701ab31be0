// The read-message step: waits until a message that matches the node's header expression is at
// the destination of the node's queue selector, then binds values of its body into run variables.
// Every poll reads a recent time window through the read of the selector's broker kind
// (core::brokers::ReadSource), offers the candidates in order to the matching (message_match.hpp)
// and ends at the first match. Errors read "READ_MESSAGE <node uuid>: ...".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/workflow/engine/steps/message_match.hpp"
#include "internal/workflow/engine/steps/read_poll.hpp"

namespace vorn::models {
class ReadMessagePropertiesDto;
}
namespace vorn::log {
class Logger;
}

namespace vorn::workflow::engine::steps {

using core::brokers::ReadQuery;
using core::brokers::ReadSource;
using core::brokers::SelectorRule;

// A broker type the step reads: what its selector carries and the read of its kind (none: its
// nodes fail as not supported).
struct ReadKind {
  SelectorRule selector;
  ReadSource read;
};
// By broker type ("KAFKA", "KSQLDB", "RABBITMQ", ...).
using ReadSources = std::map<std::string, ReadKind, std::less<>>;

class ReadMessageStep {
 public:
  // Without a store or without any read every call fails with
  // "READ_MESSAGE: executor is not configured".
  ReadMessageStep(ReadSources sources, std::shared_ptr<context::runtime::Store> store,
                  std::chrono::milliseconds interval = std::chrono::seconds(1),
                  log::Logger* log = nullptr);

  // `document`: the scenario's whole stored document, where the node's full selector is read.
  // A stopped run ends the wait with the cancellation error, unwrapped.
  Status Execute(const CallContext& ctx, int64_t scenario_id, std::string_view document,
                 std::string_view node_uuid, const models::ReadMessagePropertiesDto& props) const;

 private:
  ReadSources sources_;
  bool any_read_ = false;
  std::shared_ptr<context::runtime::Store> store_;
  std::chrono::milliseconds interval_;
  log::Logger* log_;  // none: nothing is logged
};

}  // namespace vorn::workflow::engine::steps
