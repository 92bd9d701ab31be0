#include "internal/core/brokers/kafka/connect/client.hpp"

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::kafka::connect {

using ecosystem::EscapeSegment;

Error HTTPErr(int status, std::string_view body) {
  return ecosystem::StatusError("kafka connect", status, body);
}

Result<std::shared_ptr<Client>> Client::New(const std::optional<KafkaConnectProperties>& props) {
  if (!props || text::TrimSpace(props->url).empty()) {
    return Fail("kafka connect url is not configured");
  }
  VORN_ASSIGN_OR_RETURN(auto http, ecosystem::HttpClient::New(props->url, props->security,
                                                              ecosystem::kConnectTimeout));
  auto c = std::make_shared<Client>();
  c->http_ = std::move(http);
  c->props_ = *props;
  c->base_url_ = ecosystem::BaseURL(props->url);
  return c;
}

Result<std::string> Client::Do(const CallContext& ctx, std::string_view method, std::string path,
                               std::string body) const {
  ecosystem::HttpRequest req;
  req.method = std::string(method);
  req.url = base_url_ + path;
  req.body = std::move(body);
  // Custom headers always; then the credentials; then the fixed headers.
  ecosystem::ApplyCustomHeaders(req.headers, props_.headers);
  ecosystem::ApplyTrimmedCredentials(req.headers, props_.security);
  req.headers.Set("Accept", "application/json");
  if (!req.body.empty()) req.headers.Set("Content-Type", "application/json");
  VORN_ASSIGN_OR_RETURN(auto resp, http_->Do(ctx, req));
  if (resp.status >= 400) return Fail(HTTPErr(resp.status, resp.body));
  return std::move(resp.body);
}

Result<std::string> Client::GetConnectorPlugins(const CallContext& ctx) const {
  return Do(ctx, "GET", "/connector-plugins", {});
}
Result<std::string> Client::GetConnectorPluginConfig(const CallContext& ctx,
                                                     std::string_view plugin) const {
  return Do(ctx, "GET", "/connector-plugins/" + EscapeSegment(plugin) + "/config", {});
}
Result<std::vector<std::string>> DecodeConnectorNames(std::string_view body) {
  std::vector<std::string> names;
  VORN_TRY(json::Decode(body, names, "[]string", nullptr, json::AnswerOptions()));
  return names;
}

Result<std::vector<std::string>> Client::ListConnectorNames(const CallContext& ctx) const {
  VORN_ASSIGN_OR_RETURN(auto body, Do(ctx, "GET", "/connectors", {}));
  return DecodeConnectorNames(body);
}
Result<std::string> Client::GetConnectorsInfo(const CallContext& ctx) const {
  return Do(ctx, "GET", "/connectors?expand=info", {});
}
Result<std::string> Client::GetConnectorStatus(const CallContext& ctx,
                                               std::string_view name) const {
  return Do(ctx, "GET", "/connectors/" + EscapeSegment(name) + "/status", {});
}
Result<std::string> Client::GetConnectorConfig(const CallContext& ctx,
                                               std::string_view name) const {
  return Do(ctx, "GET", "/connectors/" + EscapeSegment(name) + "/config", {});
}
Result<std::string> Client::GetConnectorTopics(const CallContext& ctx,
                                               std::string_view name) const {
  return Do(ctx, "GET", "/connectors/" + EscapeSegment(name) + "/topics", {});
}
Result<std::string> Client::CreateConnector(const CallContext& ctx, std::string body) const {
  return Do(ctx, "POST", "/connectors", std::move(body));
}
Result<std::string> Client::PutConnectorConfig(const CallContext& ctx, std::string_view name,
                                               std::string body) const {
  return Do(ctx, "PUT", "/connectors/" + EscapeSegment(name) + "/config", std::move(body));
}
Status Client::DeleteConnector(const CallContext& ctx, std::string_view name) const {
  VORN_TRY(Do(ctx, "DELETE", "/connectors/" + EscapeSegment(name), {}));
  return {};
}
Status Client::PutPauseConnector(const CallContext& ctx, std::string_view name) const {
  VORN_TRY(Do(ctx, "PUT", "/connectors/" + EscapeSegment(name) + "/pause", {}));
  return {};
}
Status Client::PutResumeConnector(const CallContext& ctx, std::string_view name) const {
  VORN_TRY(Do(ctx, "PUT", "/connectors/" + EscapeSegment(name) + "/resume", {}));
  return {};
}
Status Client::PostRestartConnector(const CallContext& ctx, std::string_view name) const {
  VORN_TRY(Do(ctx, "POST",
              "/connectors/" + EscapeSegment(name) + "/restart?includeTasks=true&onlyFailed=false",
              {}));
  return {};
}
Status Client::RestartConnectorTask(const CallContext& ctx, std::string_view name,
                                    int64_t task) const {
  VORN_TRY(Do(ctx, "POST",
              fmt::format("/connectors/{}/tasks/{}/restart", EscapeSegment(name), task), {}));
  return {};
}
Status Client::DeleteConnectorOffsets(const CallContext& ctx, std::string_view name) const {
  VORN_TRY(Do(ctx, "DELETE", "/connectors/" + EscapeSegment(name) + "/offsets", {}));
  return {};
}

Status Client::Verify(const CallContext& ctx) const {
  if (auto r = GetConnectorPlugins(ctx); !r) {
    return FailWrap("kafka connect verification", r.error());
  }
  return {};
}

Status Verify(const CallContext& ctx, const std::optional<KafkaConnectProperties>& props) {
  if (!props || props->url.empty()) return {};
  VORN_ASSIGN_OR_RETURN(auto c, Client::New(props));
  return c->Verify(ctx);
}

}  // namespace vorn::kafka::connect
