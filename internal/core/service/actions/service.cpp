#include "internal/core/service/actions/service.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::actions {
namespace {

std::string Lower(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s, &cp);
    if (n == 0) {
      out += s[0];
      s.remove_prefix(1);
      continue;
    }
    utf8::Append(out, static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp))));
    s.remove_prefix(n);
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}

models::ActionDto ToDto(const model::ActionEntity& a) {
  models::ActionDto d;
  d.creation_date = a.creation_date;
  d.id = a.id;
  d.login = a.login;
  d.message_args = a.message_args.Map();
  d.sub_type = models::ActionEnum(a.sub_type);
  d.type = models::ActionTypeEnum(a.type);
  return d;
}

std::vector<models::ActionDto> FilterMapSort(const std::vector<model::ActionEntity>& all,
                                             const ActionFilter& f,
                                             const std::set<std::string>& logins) {
  const std::string search = Lower(TrimSpace(f.search));
  std::vector<models::ActionDto> out;
  for (const auto& a : all) {
    if (!search.empty() && !Contains(Lower(a.sub_type), search)) {
      bool in_args = false;
      for (const auto& [key, value] : a.message_args.Map()) {
        if (Contains(Lower(value), search)) {
          in_args = true;
          break;
        }
      }
      if (!in_args) continue;
    }
    if (!f.types.empty() && std::find(f.types.begin(), f.types.end(), a.type) == f.types.end())
      continue;
    if (!logins.empty() && logins.count(a.login) == 0) continue;
    // Both bounds are exclusive.
    if (f.from && !(a.creation_date.instant > f.from->instant)) continue;
    if (f.to && !(a.creation_date.instant < f.to->instant)) continue;
    out.push_back(ToDto(a));
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](const models::ActionDto& x, const models::ActionDto& y) {
                     return f.oldest_first ? x.creation_date->instant < y.creation_date->instant
                                           : x.creation_date->instant > y.creation_date->instant;
                   });
  return out;
}

}  // namespace

Result<std::string> ActionTypeBySubType(std::string_view s) {
  for (std::string_view p : {"KAFKA_", "ARTEMIS_", "RABBITMQ_", "REDISMQ_", "NATS_"}) {
    if (StartsWith(s, p)) return std::string("MESSAGES");
  }
  for (std::string_view p : {"SEND_KAFKA_MESSAGE", "SEND_ARTEMIS_MESSAGE", "SEND_RABBIT_MESSAGE",
                             "SEND_REDIS_MESSAGE", "SEND_NATS_MESSAGE", "SHARE_MESSAGES"}) {
    if (StartsWith(s, p)) return std::string("MESSAGES");
  }
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"SCENARIO", "SCENARIOS"}, {"TEMPLATE", "TEMPLATES"},   {"BROKER", "BROKERS"},
      {"PROFILE", "PROFILES"},   {"PARAMETER", "PARAMETERS"}, {"CREDENTIAL", "CREDENTIALS"},
      {"COLLECTION", "REST"},
  };
  for (const auto& [word, type] : kWords) {
    if (Contains(s, word)) return std::string(type);
  }
  if (s == "SEND_FEEDBACK") return std::string("FEEDBACK");
  return Failf("unknown action subtype: {}", s);
}

Service::Service(std::shared_ptr<repository::ActionsRepository> repo,
                 std::shared_ptr<service::UserProvider> users,
                 log::Logger& logger, bool enabled, std::function<Time()> now)
    : repo_(std::move(repo)),
      users_(std::move(users)),
      logger_(logger),
      enabled_(enabled),
      now_(std::move(now)) {}

void Service::DoAudit(const CallContext& ctx, std::string_view sub_type,
                      std::map<std::string, std::string> args) {
  if (!enabled_) return;
  auto user = users_->GetUser();
  if (!user) {
    logger_.Debug("audit skipped: cannot resolve user", {log::Err(user.error())});
    return;
  }
  auto type = ActionTypeBySubType(sub_type);
  if (!type) {
    logger_.Debug("audit skipped: unknown action subtype", {log::F("subType", sub_type)});
    return;
  }
  model::ActionEntity a;
  a.user_id = user->id;
  a.creation_date = now_();
  a.sub_type = std::string(sub_type);
  a.type = std::move(*type);
  a.message_args = model::ActionArgs(std::move(args));
  if (auto st = repo_->Create(a); !st) {
    logger_.Error("failed to persist audit action",
                  {log::Err(st.error()), log::F("subType", sub_type)});
  }
}

Result<std::vector<models::ActionDto>> Service::GetActions(const CallContext& ctx,
                                                           const ActionFilter& filter) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, users_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto all, repo_->FindAllUserActions(user.id));
  return FilterMapSort(all, filter, {});
}

Result<std::vector<models::ActionDto>> Service::GetAllActions(
    const CallContext& ctx, const ActionFilter& filter,
    const std::vector<models::ShortUserDto>& users) {
  VORN_ASSIGN_OR_RETURN(auto all, repo_->FindAll());
  std::set<std::string> logins;
  for (const auto& u : users) {
    if (u.login && !u.login->empty()) logins.insert(*u.login);
  }
  return FilterMapSort(all, filter, logins);
}

}  // namespace vorn::core::actions
