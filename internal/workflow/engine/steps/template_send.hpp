// The send-message step's dispatcher: a stored message template is handed to the send of its
// target's broker kind (core::brokers::TemplateSender), which builds the kind's message from it,
// puts the template's own parameters ("paramsV1", generated through the user-parameter service)
// into its "{{key}}" and "${key}" placeholders and sends it once. Run variables take no part:
// templates take user parameters only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kind_steps.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/template/service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::workflow::engine::steps {

// The send of each broker kind, by the type its templates name ("KAFKA").
using MessageSenders = std::map<std::string, core::brokers::TemplateSender, std::less<>>;

// The template's parameters with the user's own values laid over them, generated (HandleParams of
// the user-parameter service).
using ParamsResolver = std::function<std::map<std::string, std::string>(
    const CallContext&, const std::vector<core::params::UserParam>&)>;

class TemplateDispatcher {
 public:
  TemplateDispatcher(ParamsResolver params, MessageSenders senders)
      : params_(std::move(params)), senders_(std::move(senders)) {}

  // Sends the template once. Failures: "template: queue is missing", "template: brokerType is
  // required", "template: brokerName and queue name are required", "unsupported broker type for
  // template send: <type>", and the kind's send's error unchanged ("<kind> sender is not
  // configured", the body's decoding error, the kind's own refusals, the send's error).
  Status SendFromTemplate(const CallContext& ctx,
                          const core::service::templates::TemplateDtoRaw* tmpl) const;

 private:
  std::map<std::string, std::string> Params(const CallContext& ctx, std::string_view body) const;

  ParamsResolver params_;
  MessageSenders senders_;
};

// The template's "paramsV1" entries that have a key and a value, in order, each value in its own
// JSON encoding; none for a body that is not an object with such a list.
std::vector<core::params::UserParam> TemplateParams(std::string_view body);

}  // namespace vorn::workflow::engine::steps
