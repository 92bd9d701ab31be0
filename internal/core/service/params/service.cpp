#include "internal/core/service/params/service.hpp"

#include <set>
#include <unordered_map>

#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/params/param_value.hpp"
#include "internal/core/service/simple_lower.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::params {
namespace {

Status CheckDuplication(const std::vector<UserParam>& params) {
  std::set<std::string> seen;
  for (const auto& p : params) {
    if (!seen.insert(SimpleLower(p.key)).second) {
      return Fail(Error::WrapWith(kErrDuplicateParamKey,
                                  fmt::format("{}: {}", kErrDuplicateParamKey.Text(), p.key)));
    }
  }
  return {};
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Found by the decoder through the record's namespace.
Status FromJson(const json::Value& v, UserParam& out, json::DecodeContext& ctx);

Status FromJson(const json::Value& v, UserParam& out, json::DecodeContext& ctx) {
  static constexpr std::string_view kNames[] = {"key", "value"};
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const json::Member& m : v.object()) {
    switch (json::MatchName(m.key, kNames, 2)) {
      case 0:
        VORN_TRY(ctx.Field("UserParam", "key", "string", m.value, out.key));
        break;
      case 1:
        // The definition is kept as raw JSON, null included.
        out.value = json::Serialize(m.value);
        break;
      default:
        break;
    }
  }
  return {};
}

Result<std::vector<UserParam>> ParseParams(std::string_view text) {
  std::vector<UserParam> out;
  if (text.empty() || text == "[]") return out;
  VORN_TRY(json::Decode(text, out, "[]params.UserParam"));
  return out;
}

Result<std::string> MarshalParams(const std::vector<UserParam>& params) {
  json::Writer w;
  w.BeginArray();
  for (const auto& p : params) {
    w.BeginObject();
    w.Key("key");
    w.String(p.key);
    if (!p.value.empty()) {
      auto v = json::Parse(p.value);
      if (!v)
        return FailWrap("json: error calling MarshalJSON for type json.RawMessage", v.error());
      w.Key("value");
      json::WriteValue(w, *v);
    }
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

Service::Service(std::shared_ptr<repository::UserParametersRepository> repo,
                 std::shared_ptr<service::UserProvider> users,
                 log::Logger& logger, GeneratorEnv env)
    : repo_(std::move(repo)), users_(std::move(users)), logger_(logger), env_(std::move(env)) {}

Result<std::vector<UserParam>> Service::GetUserParameters(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto row, repo_->FindByUserID(user.id));
  if (!row) return std::vector<UserParam>{};
  auto params = ParseParams(row->parameters);
  if (!params) return FailWrap("failed to parse params", params.error());
  return std::move(*params);
}

Result<std::vector<UserParam>> Service::SetUserParameters(const CallContext& ctx,
                                                          std::vector<UserParam> params) {
  VORN_TRY(CheckDuplication(params));
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto row, repo_->FindByUserID(user.id));
  auto text = MarshalParams(params);
  if (!text) return FailWrap("failed to marshal params", text.error());
  model::UserParametersEntity entity;
  if (row) {
    entity = *row;
  } else {
    entity.user_id = user.id;
  }
  entity.parameters = std::move(*text);
  VORN_TRY(repo_->Save(entity));
  return params;
}

std::map<std::string, std::string> Service::ProcessParams(const CallContext& ctx,
                                                          const std::vector<UserParam>& params) {
  std::map<std::string, std::string> out;
  for (const auto& p : params) {
    if (p.value.empty()) {
      out[p.key] = "";
      continue;
    }
    auto v = ProcessParam(ctx, p.value);
    if (!v) {
      logger_.Debug("failed to process param", {log::F("key", p.key), log::Err(v.error())});
      out[p.key] = "";
      continue;
    }
    out[p.key] = std::move(*v);
  }
  return out;
}

std::map<std::string, std::string> Service::HandleParams(
    const CallContext& ctx, const std::vector<UserParam>& template_params) {
  std::vector<UserParam> user_params;
  if (auto got = GetUserParameters(ctx)) {
    user_params = std::move(*got);
  } else {
    logger_.Debug("failed to get global params", {log::Err(got.error())});
  }
  std::unordered_map<std::string, const UserParam*> by_key;
  for (const auto& p : user_params) by_key[p.key] = &p;
  std::vector<UserParam> merged;
  merged.reserve(template_params.size());
  for (const auto& t : template_params) {
    auto it = by_key.find(t.key);
    if (it != by_key.end() && !it->second->value.empty()) {
      merged.push_back(UserParam{t.key, it->second->value});
    } else {
      merged.push_back(t);
    }
  }
  return ProcessParams(ctx, merged);
}

Result<std::string> Service::ReplaceInContent(std::string_view text,
                                              const std::map<std::string, std::string>& values,
                                              size_t max_bytes) {
  if (values.empty()) return std::string(text);
  std::string key;
  return text::FillPlaceholders(
      text, text::DoubleBracesOrDollar(text),
      [&](std::string_view name) -> const std::string* {
        key.assign(name);
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
      },
      max_bytes);
}

Result<std::string> Service::ProcessParam(const CallContext& ctx, std::string_view raw) {
  auto v = DecodeParamValue(raw);
  if (!v) return FailWrap("failed to parse param value", v.error());
  if (v->type == "REST") return ProcessRestParam(ctx, raw);
  return GenerateValue(*v, env_);
}

void Service::SetRestRunner(std::shared_ptr<RestParamRunner> runner) {
  std::lock_guard lk(runner_mu_);
  runner_ = std::move(runner);
}

std::shared_ptr<RestParamRunner> Service::Runner() const {
  std::lock_guard lk(runner_mu_);
  return runner_;
}

Result<std::string> Service::ProcessRestParam(const CallContext& ctx, std::string_view raw) {
  std::shared_ptr<RestParamRunner> runner = Runner();
  if (!runner) {
    logger_.Debug("REST param skipped: rest runner is not set");
    return std::string();
  }
  models::RestParamValueDto def;
  if (auto st = def.UnmarshalJSON(raw); !st) return FailWrap("rest param value", st.error());
  if (!def.request_id) return std::string();
  const int64_t id = *def.request_id;
  if (RestStackContains(ctx, id)) {
    logger_.Debug("recursive REST param reference detected", {log::F("requestId", id)});
    return std::string();
  }
  CallContext inner = WithPushedRestRequestID(ctx, id);
  auto request = runner->GetRequestDTO(inner, id);
  if (!request) {
    logger_.Debug("REST param: load request", {log::F("requestId", id), log::Err(request.error())});
    return std::string();
  }
  auto response = runner->SendRequest(inner, *request);
  if (!response) {
    logger_.Debug("REST param: send request",
                  {log::F("requestId", id), log::Err(response.error())});
    return std::string();
  }
  if (!response->headers || !HeaderIsJSONContentType(*response->headers)) return std::string();
  if (!response->body || response->body->data.empty()) return std::string();
  if (!def.json_path) return std::string();
  std::string_view path = TrimSpace(*def.json_path);
  if (path.empty()) return std::string();
  auto doc = jsonpath::ParseDocument(response->body->data, json::AnswerOptions());
  if (!doc) {
    logger_.Debug("REST param: response body is not JSON",
                  {log::F("requestId", id), log::Err(doc.error())});
    return std::string();
  }
  auto found = jsonpath::Select(path, *doc);
  if (!found) {
    logger_.Debug("REST param: jsonpath",
                  {log::F("path", *def.json_path), log::Err(found.error())});
    return std::string();
  }
  auto text = JSONPathResultToString(*found);
  if (!text) {
    logger_.Debug("REST param: jsonpath", {log::F("path", *def.json_path), log::Err(text.error())});
    return std::string();
  }
  return std::move(*text);
}

}  // namespace vorn::core::params
