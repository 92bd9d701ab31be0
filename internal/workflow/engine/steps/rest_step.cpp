#include "internal/workflow/engine/steps/rest_step.hpp"

#include <fmt/format.h>

#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/engine/steps/header_value.hpp"
#include "internal/workflow/engine/steps/message_match.hpp"
#include "internal/workflow/placeholders.hpp"

namespace vorn::workflow::engine::steps {

namespace {

class ServiceRequests : public RestRequests {
 public:
  explicit ServiceRequests(std::shared_ptr<core::rest::RequestService> svc)
      : svc_(std::move(svc)) {}
  Result<int64_t> CollectionOf(const CallContext& ctx, int64_t id) override {
    VORN_ASSIGN_OR_RETURN(auto row, svc_->GetRequest(ctx, id));
    return row.collection_id;
  }
  Result<models::HttpRequestDto> Request(const CallContext& ctx, int64_t id) override {
    return svc_->GetRequestDTO(ctx, id);
  }
  Result<models::HttpResponseDto> Send(const CallContext& ctx,
                                       const models::HttpRequestDto& request) override {
    return svc_->SendRequest(ctx, request);
  }

 private:
  std::shared_ptr<core::rest::RequestService> svc_;
};

// The value at a dotted path of members ("data.id"); lists are not entered.
const json::Value* AtPath(const json::Value& body, std::string_view path) {
  path = text::TrimSpace(path);
  if (path.empty()) return nullptr;
  const json::Value* cur = &body;
  for (size_t start = 0;;) {
    size_t dot = path.find('.', start);
    std::string_view seg =
        text::TrimSpace(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (seg.empty() || !cur->is_object()) return nullptr;
    cur = cur->Find(seg);
    if (cur == nullptr) return nullptr;
    if (dot == std::string_view::npos) return cur;
    start = dot + 1;
  }
}

void BodyBindings(std::string_view rules_text, std::string_view body_text,
                  context::runtime::Variables& out) {
  auto rules = json::Parse(rules_text);
  if (!rules || !rules->is_object()) return;
  for (const auto& m : rules->object()) {
    if (!m.value.is_string()) return;  // not an object of texts: no body rule applies
  }
  // The body is a server's answer: read within the answer bounds, or not at all.
  auto body = json::ParseAnswer(body_text);
  if (!body || !body->is_object()) return;
  for (const auto& m : rules->object()) {
    const json::Value* found = AtPath(*body, m.key);
    if (found == nullptr) continue;
    std::string target = NormalizePropertyRef(m.value.text());
    if (!target.empty()) out.insert_or_assign(std::move(target), AsDecodedJson(*found));
  }
}

}  // namespace

std::shared_ptr<RestRequests> RestRequestsOver(std::shared_ptr<core::rest::RequestService> svc) {
  if (!svc) return nullptr;
  return std::make_shared<ServiceRequests>(std::move(svc));
}

context::runtime::Variables RestResponseBindings(const models::RestPropertiesDto& props,
                                                 const models::HttpResponseDto& response) {
  context::runtime::Variables out;
  if (props.binding_rules && !props.binding_rules->empty() && response.body &&
      !response.body->data.empty()) {
    BodyBindings(*props.binding_rules, response.body->data, out);
  }
  if (props.headers_binding_rules && response.headers) {
    for (const auto& rule : *props.headers_binding_rules) {
      if (rule.enabled == false || !rule.header || !rule.property_name) continue;
      std::string target = NormalizePropertyRef(*rule.property_name);
      if (target.empty()) continue;
      for (const auto& [name, value] : *response.headers) {
        if (!text::EqualFold(name, *rule.header)) continue;
        if (!value.empty()) out.insert_or_assign(target, json::Value::String(value));
        break;
      }
    }
  }
  return out;
}

Status RestStep::Execute(const CallContext& ctx, int64_t scenario_id,
                         const models::RestPropertiesDto& props) const {
  if (!requests_) return Fail("REST executor is not configured");
  std::optional<std::string> url;
  auto logged = [&](std::string_view line, const Error* cause) {
    if (log_ == nullptr) return;
    auto id = [](const std::optional<int64_t>& v) {
      return v ? std::to_string(*v) : std::string();
    };
    auto sid = log::F("scenarioId", scenario_id);
    auto cid = log::F("collectionId", id(props.collection_id));
    auto rid = log::F("requestId", id(props.request_id));
    if (url && cause) {
      log_->Error(line,
                  {sid, cid, rid, log::F("url", core::rest::RedactURL(*url)), log::Err(*cause)});
    } else if (url) {
      log_->Error(line, {sid, cid, rid, log::F("url", core::rest::RedactURL(*url))});
    } else if (cause) {
      log_->Error(line, {sid, cid, rid, log::Err(*cause)});
    } else {
      log_->Error(line, {sid, cid, rid});
    }
  };
  if (!props.request_id) {
    logged("REST: requestId is required", nullptr);
    return Fail("REST: requestId is required");
  }
  if (!props.collection_id) {
    logged("REST: collectionId is required", nullptr);
    return Fail("REST: collectionId is required");
  }
  const int64_t request_id = *props.request_id, collection_id = *props.collection_id;
  auto collection = requests_->CollectionOf(ctx, request_id);
  if (!collection) {
    logged("REST: load request failed", &collection.error());
    return FailWrap("REST: load request", collection.error());
  }
  if (*collection != collection_id) {
    logged("REST: request does not belong to collection", nullptr);
    return Failf("REST: request {} does not belong to collection {}", request_id, collection_id);
  }
  auto request = requests_->Request(ctx, request_id);
  if (!request) {
    logged("REST: build request DTO failed", &request.error());
    return FailWrap("REST: build request DTO", request.error());
  }
  if (store_) {
    if (auto vars = store_->GetContextMap(scenario_id); vars && !vars->empty()) {
      if (auto st = ApplyPercentBracesToHTTPRequest(&*request, VariablesToStringMap(*vars)); !st) {
        logged("REST: placeholders not filled", &st.error());
        return FailWrap("REST", st.error());
      }
    }
  }
  url = request->url;
  if (request->headers) {
    for (const auto& h : *request->headers) {
      if (h.enabled == false || !h.value) continue;
      if (auto st = CheckHeaderValue(h.key.value_or(""), *h.value); !st) {
        logged("REST: header refused", &st.error());
        return FailWrap("REST", st.error());
      }
    }
  }
  auto response = requests_->Send(ctx, *request);
  if (!response) {
    logged("REST: SendRequest failed", &response.error());
    return FailWrap("REST: send", response.error());
  }
  const int64_t status = response->status.value_or(0);
  if (status >= 400) return Failf("REST: HTTP status {}", status);
  if (store_) {
    auto bound = RestResponseBindings(props, *response);
    if (!bound.empty()) store_->MergeVariables(scenario_id, bound);
  }
  return {};
}

}  // namespace vorn::workflow::engine::steps
