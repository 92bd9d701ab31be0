#include "internal/workflow/engine/steps/template_send.hpp"

#include "internal/platform/json/json_codec.hpp"
#include "pkg/models/params.gen.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::workflow::engine::steps {

std::vector<core::params::UserParam> TemplateParams(std::string_view body) {
  std::vector<core::params::UserParam> out;
  auto doc = json::Parse(body);
  if (!doc || !doc->is_object()) return out;
  const json::Value* list = doc->Find("paramsV1");
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& entry : list->array()) {
    models::Param p;
    if (!json::DecodeValue(entry, p, models::Param::kGoType)) continue;
    if (!p.key || !p.value) continue;
    auto encoded = p.value->MarshalJSON();
    if (!encoded) continue;
    out.push_back({*p.key, std::move(*encoded)});
  }
  return out;
}

std::map<std::string, std::string> TemplateDispatcher::Params(const CallContext& ctx,
                                                              std::string_view body) const {
  auto list = TemplateParams(body);
  if (list.empty() || !params_) return {};
  return params_(ctx, list);
}

Status TemplateDispatcher::SendFromTemplate(
    const CallContext& ctx, const core::service::templates::TemplateDtoRaw* tmpl) const {
  if (tmpl == nullptr || !tmpl->queue) return Fail("template: queue is missing");
  const models::Queue& q = *tmpl->queue;
  if (!q.broker_type) return Fail("template: brokerType is required");
  if (!q.broker_name || !q.name) return Fail("template: brokerName and queue name are required");
  const std::string& kind = q.broker_type->str();
  auto send = senders_.find(kind);
  if (send == senders_.end() || !send->second) {
    return Failf("unsupported broker type for template send: {}", kind);
  }
  const std::string& body = tmpl->body;
  const std::string parent = q.parent.value_or("");
  core::brokers::TemplateMessage m{*q.broker_name, *q.name, parent, body,
                                   [&] { return Params(ctx, body); }};
  return send->second(ctx, m);
}

}  // namespace vorn::workflow::engine::steps
