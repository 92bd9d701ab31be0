#include "internal/core/service/template/service.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_enum.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::core::service::templates {
namespace {

std::string Member(const std::optional<std::string>& v) { return v.value_or(""); }
std::string Member(const std::optional<models::BrokerType>& v) { return v ? v->str() : ""; }

// Whether a stored target is the given one: kind, broker and name present and equal, and the
// parent too when the given one names a parent.
bool SameTarget(const models::Queue& stored, const models::Queue& given) {
  if (!stored.broker_type || !stored.broker_name || !stored.name) return false;
  if (stored.broker_type->str() != Member(given.broker_type) ||
      *stored.broker_name != Member(given.broker_name) || *stored.name != Member(given.name)) {
    return false;
  }
  std::string parent = Member(given.parent);
  return parent.empty() || (stored.parent && *stored.parent == parent);
}

void SetActive(models::Queue& q, const std::vector<model::Broker>& enabled) {
  bool active = false;
  if (q.broker_name && q.broker_type) {
    for (const auto& b : enabled) {
      if (b.name == *q.broker_name && b.type == q.broker_type->str()) {
        active = true;
        break;
      }
    }
  }
  q.is_active = active;
}

models::TemplateHeaderDto HeaderDto(const model::TemplateHeaderEntity& h, bool shared) {
  models::TemplateHeaderDto d;
  d.creation_date = h.creation_date;
  d.id = h.id;
  d.internal = h.internal;
  d.is_shared = shared;
  d.name = h.name;
  return d;
}

}  // namespace

Stores StoresOver(std::shared_ptr<vorn::sql::Database> db) {
  Stores s;
  s.headers = std::make_shared<repository::TemplateHeaderRepository>(db);
  s.bodies = std::make_shared<repository::TemplateRepository>(db);
  s.links = std::make_shared<repository::UserTemplateRepository>(db);
  s.users = std::make_shared<repository::UserRepository>(db);
  s.transactions = std::make_shared<repository::Transactions>(std::move(db));
  return s;
}

std::optional<models::Queue> ParseQueue(std::string_view text) {
  if (text.empty() || text == "{}") return models::Queue{};
  models::Queue q;
  if (!json::Decode(text, q)) return std::nullopt;
  return q;
}

std::string QueueText(const models::Queue& q) {
  auto text = json::Encode(q);
  return text ? *text : "{}";
}

std::string DefaultBody(std::string_view broker_type) {
  return "{\"type\":" + json::Quoted(broker_type) + "}";
}

std::string EscapeLike(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Result<std::vector<model::TemplateHeaderEntity>> Service::ResolveHeaders(
    const std::vector<model::UserTemplateEntity>& links) {
  std::vector<model::TemplateHeaderEntity> out;
  for (const auto& link : links) {
    auto h = headers_->FindByID(link.header_id);
    if (h && h->has_value()) out.push_back(std::move(**h));
  }
  return out;
}

std::vector<model::Broker> Service::EnabledBrokers() {
  if (!brokers_) return {};
  auto list = brokers_->GetEnabledBrokers();
  return list ? std::move(*list) : std::vector<model::Broker>{};
}

Result<std::string> Service::UniqueName(int64_t user_id, std::string_view requested,
                                        const models::Queue& target,
                                        std::optional<int64_t> exclude) {
  VORN_ASSIGN_OR_RETURN(auto links, links_->FindByUserID(user_id));
  std::set<std::string> reserved;
  for (const auto& link : links) {
    if (exclude && link.header_id == *exclude) continue;
    auto h = headers_->FindByID(link.header_id);
    if (!h || !h->has_value()) continue;
    auto q = ParseQueue((*h)->queue);
    if (!q || !SameTarget(*q, target)) continue;
    reserved.insert(text::ToLower((*h)->name));
  }
  if (reserved.count(text::ToLower(requested)) == 0) return std::string(requested);
  for (int64_t i = 1;; ++i) {
    std::string candidate = fmt::format("{} ({})", requested, i);
    if (reserved.count(text::ToLower(candidate)) == 0) return candidate;
  }
}

Result<model::TemplateHeaderEntity> Service::FindHeader(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto h, headers_->FindByID(id));
  if (!h) return Fail(kErrTemplateNotFound);
  return std::move(*h);
}

Result<TemplateDtoRaw> Service::Raw(const model::TemplateHeaderEntity& header,
                                    const model::TemplateEntity& body) {
  TemplateDtoRaw out;
  out.creation_date = header.creation_date;
  out.name = header.name;
  out.queue = ParseQueue(header.queue);
  if (out.queue) SetActive(*out.queue, EnabledBrokers());
  out.body = body.template_json;
  return out;
}

Result<std::vector<models::TemplateHeaderDto>> Service::GetTemplateHeaders(
    std::string_view broker_name, std::string_view broker_type, std::string_view queue_name,
    std::string_view queue_parent, bool show_internal) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto links, links_->FindByUserID(user.id));
  VORN_ASSIGN_OR_RETURN(auto headers, ResolveHeaders(links));
  models::Queue wanted;
  wanted.broker_name = std::string(broker_name);
  wanted.broker_type = models::BrokerType(broker_type);
  wanted.name = std::string(queue_name);
  if (!queue_parent.empty()) wanted.parent = std::string(queue_parent);
  std::vector<model::TemplateHeaderEntity> kept;
  for (auto& h : headers) {
    auto q = ParseQueue(h.queue);
    if (!q || !SameTarget(*q, wanted)) continue;
    if (h.internal && !show_internal) continue;
    kept.push_back(std::move(h));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.creation_date.instant > b.creation_date.instant;
  });
  std::vector<models::TemplateHeaderDto> out;
  for (const auto& h : kept) out.push_back(HeaderDto(h, h.author_id != user.id));
  return out;
}

Result<std::vector<models::TemplateHeaderSearchResultDto>> Service::SearchTemplateHeaders(
    std::string_view search) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  std::vector<model::UserTemplateEntity> links;
  if (search.empty()) {
    VORN_ASSIGN_OR_RETURN(links, links_->FindByUserID(user.id));
  } else {
    VORN_ASSIGN_OR_RETURN(links, links_->FindByUserIDAndHeaderNameLike(
                                     user.id, text::ToLower(EscapeLike(search))));
  }
  VORN_ASSIGN_OR_RETURN(auto headers, ResolveHeaders(links));
  std::vector<model::Broker> enabled = EnabledBrokers();
  std::vector<models::TemplateHeaderSearchResultDto> out;
  for (const auto& h : headers) {
    auto q = ParseQueue(h.queue);
    if (!q) continue;
    SetActive(*q, enabled);
    models::TemplateHeaderSearchResultDto d;
    d.creation_date = h.creation_date;
    d.id = h.id;
    d.internal = h.internal;
    d.is_shared = h.author_id != user.id;
    d.name = h.name;
    d.queue = std::move(*q);
    out.push_back(std::move(d));
  }
  return out;
}

Result<models::TemplatedQueuesDto> Service::GetAllTemplatedQueues() {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto links, links_->FindByUserID(user.id));
  VORN_ASSIGN_OR_RETURN(auto headers, ResolveHeaders(links));
  std::vector<model::Broker> enabled = EnabledBrokers();
  std::map<std::string, models::Queue> active, inactive;
  int64_t count = 0, public_count = 0, inactive_count = 0, inactive_public_count = 0;
  for (const auto& h : headers) {
    auto q = ParseQueue(h.queue);
    if (!q) continue;
    SetActive(*q, enabled);
    std::string key = Member(q->broker_name) + "|" + Member(q->broker_type) + "|" + Member(q->name);
    bool foreign = h.author_id != user.id;
    if (*q->is_active) {
      ++count;
      if (foreign) ++public_count;
      active[key] = std::move(*q);
    } else {
      ++inactive_count;
      if (foreign) ++inactive_public_count;
      inactive[key] = std::move(*q);
    }
  }
  models::TemplatedQueuesDto out;
  out.active.emplace();
  out.inactive.emplace();
  for (auto& [k, q] : active) out.active->push_back(std::move(q));
  for (auto& [k, q] : inactive) out.inactive->push_back(std::move(q));
  out.count = count;
  out.public_count = public_count;
  out.inactive_count = inactive_count;
  out.inactive_public_count = inactive_public_count;
  return out;
}

Result<TemplateDtoRaw> Service::GetTemplate(int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::TemplateHeaderEntity header, FindHeader(id));
  VORN_ASSIGN_OR_RETURN(auto body, bodies_->FindByHeaderID(id));
  if (!body) return Fail(kErrTemplateNotFound);
  return Raw(header, *body);
}

Result<models::TemplateHeaderDto> Service::AddTemplate(std::string_view broker_name,
                                                       std::string_view queue_name,
                                                       std::string_view broker_type,
                                                       std::string_view template_name,
                                                       std::string_view parent, bool internal,
                                                       std::string_view body) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  return AddAs(user, broker_name, queue_name, broker_type, template_name, parent, internal, body);
}

Result<models::TemplateHeaderDto> Service::AddAs(const model::UserEntity& user,
                                                 std::string_view broker_name,
                                                 std::string_view queue_name,
                                                 std::string_view broker_type,
                                                 std::string_view template_name,
                                                 std::string_view parent, bool internal,
                                                 std::string_view body) {
  models::Queue target;
  target.broker_name = std::string(broker_name);
  target.broker_type = models::BrokerType(broker_type);
  target.name = std::string(queue_name);
  if (!parent.empty()) target.parent = std::string(parent);
  target.type = models::QueueType(models::QueueType::kTopic);
  // Choosing the name and storing the rows are one transaction, so that two adds on one target
  // cannot both take the same name, and a failure leaves nothing behind.
  models::TemplateHeaderDto out;
  VORN_TRY(tx_->Run([&]() -> Status {
    VORN_ASSIGN_OR_RETURN(std::string name, UniqueName(user.id, template_name, target));
    model::TemplateHeaderEntity header;
    header.author_id = user.id;
    header.name = name;
    header.creation_date = Time::Now();
    header.queue = QueueText(target);
    header.internal = internal;
    VORN_TRY(headers_->Save(header));

    model::TemplateEntity stored;
    stored.template_header_id = header.id;
    stored.template_json = body.empty() ? DefaultBody(broker_type) : std::string(body);
    VORN_TRY(bodies_->Save(stored));

    model::UserTemplateEntity link;
    link.user_id = user.id;
    link.header_id = header.id;
    VORN_TRY(links_->Save(link));
    out = HeaderDto(header, false);
    return {};
  }));
  return out;
}

Result<TemplateDtoRaw> Service::UpdateTemplate(int64_t id, const UpdateTemplateRequest& req) {
  // Only this area's stores are used inside the transaction (no other service is called while
  // it holds the connection).
  std::optional<model::UserEntity> user;
  if (req.name) {
    VORN_ASSIGN_OR_RETURN(user, user_->GetUser());
  }
  model::TemplateHeaderEntity header;
  model::TemplateEntity body;
  VORN_TRY(tx_->Run([&]() -> Status {
    VORN_ASSIGN_OR_RETURN(header, FindHeader(id));
    VORN_ASSIGN_OR_RETURN(auto found_body, bodies_->FindByHeaderID(id));
    if (!found_body) return Fail(kErrTemplateNotFound);
    body = std::move(*found_body);

    if (user) {
      // A stored target that cannot be read leaves nothing to compare with: the name is then
      // checked against targets without members, which reserve nothing.
      models::Queue target =
          req.queue ? *req.queue : ParseQueue(header.queue).value_or(models::Queue{});
      VORN_ASSIGN_OR_RETURN(header.name, UniqueName(user->id, *req.name, target, id));
    }
    if (req.queue) header.queue = QueueText(*req.queue);
    VORN_TRY(headers_->Save(header));
    if (req.body && !req.body->empty()) {
      body.template_json = *req.body;
      VORN_TRY(bodies_->Save(body));
    }
    return {};
  }));
  return Raw(header, body);
}

Status Service::DeleteTemplate(int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::TemplateHeaderEntity header, FindHeader(id));
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  if (header.author_id != user.id) return links_->DeleteByUserAndHeader(user.id, id);
  return tx_->Run([&]() -> Status {
    VORN_TRY(links_->DeleteByHeaderID(id));
    VORN_TRY(bodies_->DeleteByHeaderID(id));
    return headers_->Delete(id);
  });
}

Result<models::TemplateHeaderDto> Service::ShareTemplate(int64_t id,
                                                         const models::ShareWithUsersDto& to) {
  VORN_ASSIGN_OR_RETURN(model::TemplateHeaderEntity header, FindHeader(id));
  std::vector<int64_t> users;
  if (to.user_dtos) {
    for (const auto& u : *to.user_dtos) {
      if (!u.id || *u.id == header.author_id) continue;
      VORN_ASSIGN_OR_RETURN(auto found, users_->FindByID(*u.id));
      if (!found) return Fail(kErrUserNotFound);
      users.push_back(*u.id);
    }
  }
  VORN_TRY(tx_->Run([&]() -> Status {
    for (int64_t user_id : users) {
      auto linked = links_->Exists(user_id, id);
      if (linked && *linked) continue;
      model::UserTemplateEntity link;
      link.user_id = user_id;
      link.header_id = id;
      VORN_TRY(links_->Save(link));
    }
    return {};
  }));
  return HeaderDto(header, false);
}

Result<models::TemplateHeaderDto> Service::CopyTemplate(int64_t id, std::string_view template_name,
                                                        std::string_view broker_name,
                                                        std::string_view queue_name,
                                                        std::string_view broker_type,
                                                        std::string_view parent) {
  // The source is read in the same transaction that stores the copy.
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  models::TemplateHeaderDto out;
  VORN_TRY(tx_->Run([&]() -> Status {
    VORN_ASSIGN_OR_RETURN(model::TemplateHeaderEntity header, FindHeader(id));
    VORN_ASSIGN_OR_RETURN(auto body, bodies_->FindByHeaderID(id));
    if (!body) return Fail(kErrTemplateNotFound);
    VORN_ASSIGN_OR_RETURN(out, AddAs(user, broker_name, queue_name, broker_type, template_name,
                                     parent, header.internal, body->template_json));
    return {};
  }));
  return out;
}

Result<std::string> Service::GetRawTemplateBody(int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto body, bodies_->FindByHeaderID(id));
  if (!body) return Fail(kErrTemplateNotFound);
  return std::move(body->template_json);
}

}  // namespace vorn::core::service::templates
