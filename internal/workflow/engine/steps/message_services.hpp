// The broker kinds as the send-message and read-message steps reach them: each kind's read under
// the broker types of its selector rules, and its template send under its own type. The steps take
// the kinds they are given (start-up gives those of the kinds list, core::brokers::Kinds()) and
// name none of them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "internal/core/brokers/kind.hpp"
#include "internal/workflow/engine/steps/read_message_step.hpp"
#include "internal/workflow/engine/steps/template_send.hpp"

namespace vorn::workflow::engine::steps {

// One broker kind in the steps.
struct MessageKind {
  std::string type;                                        // the type its templates name ("KAFKA")
  std::span<const core::brokers::SelectorRule> selectors;  // the broker types it is read as
  core::brokers::KindSteps steps;
};
using MessageServices = std::vector<MessageKind>;

// The kind of that descriptor with its part of the steps.
MessageKind KindWith(const core::brokers::KindDescriptor& kind, core::brokers::KindSteps steps);

// Each broker type of every kind's selector rules, with the kind's read (none when the kind has
// none: its nodes fail as not supported).
ReadSources ReadSourcesOver(const MessageServices& kinds);

// The send of every kind that has one, by its type.
MessageSenders SendersOver(const MessageServices& kinds);

}  // namespace vorn::workflow::engine::steps
