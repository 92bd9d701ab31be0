/*
 * Turns a list of broker kinds into the maps the read and send steps look up by broker type. When
 * two kinds fill the same key, the later one in the list wins.
 */
#include "internal/workflow/engine/steps/message_services.hpp"

namespace vorn::workflow::engine::steps {

MessageKind KindWith(const core::brokers::KindDescriptor& kind, core::brokers::KindSteps steps) {
  return {std::string(kind.type), kind.read_selectors, std::move(steps)};
}

ReadSources ReadSourcesOver(const MessageServices& kinds) {
  ReadSources out;
  for (const MessageKind& k : kinds) {
    for (const core::brokers::SelectorRule& rule : k.selectors) {
      // Entered even without a read, so its rule still counts in CheckSelector.
      out[std::string(rule.type)] = {rule, k.steps.read};
    }
  }
  return out;
}

MessageSenders SendersOver(const MessageServices& kinds) {
  MessageSenders out;
  for (const MessageKind& k : kinds) {
    if (k.steps.send) out[k.type] = k.steps.send;
  }
  return out;
}

}  // namespace vorn::workflow::engine::steps
