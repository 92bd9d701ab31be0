#include "internal/core/brokers/nats/service/stream_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "internal/core/brokers/nats/service/convert.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {
namespace {

using json::Value;

Value Texts(const std::vector<std::string>& items) {
  Value a = Value::MakeArray();
  for (const auto& s : items) a.array().push_back(Value::String(s));
  return a;
}

std::vector<std::string> TextsAt(const Value& v, std::string_view key) {
  std::vector<std::string> out;
  const Value* a = v.Find(key);
  if (a == nullptr || !a->is_array()) return out;
  for (const Value& s : a->array()) {
    if (s.is_string()) out.push_back(s.text());
  }
  return out;
}

Value SourceToJs(const models::NatsStreamSource& s) {
  Value o = Value::MakeObject();
  o.Set("name", Value::String(s.name.value_or("")));
  if (s.filter_subject) o.Set("filter_subject", Value::String(*s.filter_subject));
  if (s.start_seq) o.Set("opt_start_seq", Value::Int(*s.start_seq));
  if (s.start_time) o.Set("opt_start_time", Value::String(JsTime(*s.start_time)));
  return o;
}

models::NatsStreamSource SourceFromJs(const Value& v) {
  models::NatsStreamSource s;
  if (auto n = TextAt(v, "name"); !n.empty()) s.name = n;
  if (auto f = TextAt(v, "filter_subject"); !f.empty()) s.filter_subject = f;
  if (auto q = IntAt(v, "opt_start_seq"); q != 0) s.start_seq = q;
  s.start_time = TimeAt(v, "opt_start_time");
  return s;
}

Value I(int64_t n) { return Value::Int(n); }
Value B(bool b) { return Value::Bool(b); }

}  // namespace

Result<Value> StreamConfigToJs(const std::string& name,
                               const std::optional<models::NatsStreamConfigDto>& cfg) {
  Value o = Value::MakeObject();
  o.Set("name", Value::String(name));
  if (!cfg) return o;
  const models::NatsStreamConfigDto& c = *cfg;
  if (c.allow_rollup.value_or(false) && c.deny_purge.value_or(false) && c.allow_rollup &&
      c.deny_purge) {
    return Fail("allowRollup requires denyPurge=false");
  }
  if (c.description) o.Set("description", Value::String(*c.description));
  for (const std::string& subject : c.subjects.value_or(std::vector<std::string>{})) {
    VORN_TRY(CheckSubject("stream subject", subject, true));
  }
  o.Set("subjects", Texts(c.subjects.value_or(std::vector<std::string>{})));
  o.Set("retention",
        Value::String(EnumText(c.retention_policy, {"limits", "interest", "workqueue"}, "limits")));
  o.Set("discard", Value::String(EnumText(c.discard_policy, {"old", "new"}, "old")));
  o.Set("max_consumers", I(c.max_consumers.value_or(0)));
  o.Set("max_msgs", I(c.max_msgs.value_or(0)));
  o.Set("max_bytes", I(c.max_bytes.value_or(0)));
  o.Set("max_msgs_per_subject", I(c.max_msgs_per_subject.value_or(0)));
  // The server keeps the maximum message size in 32 bits: a value outside is refused rather
  // than narrowed to another size.
  const int64_t size = c.max_msg_size.value_or(0);
  if (size < INT32_MIN || size > INT32_MAX) {
    return Failf("maxMsgSize: {} is outside the range {} to {}", size, INT32_MIN, INT32_MAX);
  }
  o.Set("max_msg_size", I(size));
  o.Set("storage", Value::String(EnumText(c.storage_type, {"file", "memory"}, "file")));
  o.Set("no_ack", B(c.no_ack.value_or(false)));
  o.Set("discard_new_per_subject", B(c.discard_new_per_subject.value_or(false)));
  o.Set("deny_delete", B(c.deny_delete.value_or(false)));
  o.Set("deny_purge", B(c.deny_purge.value_or(false)));
  o.Set("allow_rollup_hdrs", B(c.allow_rollup.value_or(false)));
  o.Set("allow_direct", B(c.allow_direct.value_or(false)));
  o.Set("mirror_direct", B(c.mirror_direct.value_or(false)));
  o.Set("num_replicas", I(c.replicas.value_or(0)));
  if (c.first_seq) o.Set("first_seq", I(*c.first_seq));
  if (c.sealed.value_or(false)) o.Set("sealed", B(true));
  if (c.compression) {
    o.Set("compression", Value::String(EnumText(c.compression, {"s2", "none"}, "none")));
  }
  VORN_ASSIGN_OR_RETURN(int64_t max_age, DurationMember("maxAge", c.max_age));
  o.Set("max_age", I(max_age));
  VORN_ASSIGN_OR_RETURN(int64_t window, DurationMember("duplicateWindow", c.duplicate_window));
  o.Set("duplicate_window", I(window));
  if (c.placement) {
    Value p = Value::MakeObject();
    p.Set("cluster", Value::String(c.placement->cluster.value_or("")));
    if (c.placement->tags) p.Set("tags", Texts(*c.placement->tags));
    o.Set("placement", std::move(p));
  }
  if (c.re_publish) {
    Value r = Value::MakeObject();
    r.Set("src", Value::String(c.re_publish->source.value_or("")));
    r.Set("dest", Value::String(c.re_publish->destination.value_or("")));
    r.Set("headers_only", B(c.re_publish->headers_only.value_or(false)));
    o.Set("republish", std::move(r));
  }
  if (c.subject_transform && (c.subject_transform->source || c.subject_transform->destination)) {
    Value t = Value::MakeObject();
    t.Set("src", Value::String(c.subject_transform->source.value_or("")));
    t.Set("dest", Value::String(c.subject_transform->destination.value_or("")));
    o.Set("subject_transform", std::move(t));
  }
  if (c.consumer_limits) {
    Value l = Value::MakeObject();
    VORN_ASSIGN_OR_RETURN(int64_t idle, DurationMember("consumerLimits.inactiveThreshold",
                                                       c.consumer_limits->inactive_threshold));
    if (c.consumer_limits->max_ack_pending) {
      l.Set("max_ack_pending", I(*c.consumer_limits->max_ack_pending));
    }
    if (idle != 0) l.Set("inactive_threshold", I(idle));
    o.Set("consumer_limits", std::move(l));
  }
  if (c.mirror && c.mirror->name && !c.mirror->name->empty()) {
    models::NatsStreamSource m{.filter_subject = c.mirror->filter_subject,
                               .name = c.mirror->name,
                               .start_seq = c.mirror->start_seq,
                               .start_time = c.mirror->start_time};
    o.Set("mirror", SourceToJs(m));
  }
  if (c.sources) {
    Value a = Value::MakeArray();
    for (const auto& s : *c.sources) {
      if (s.name && !s.name->empty()) a.array().push_back(SourceToJs(s));
    }
    if (!a.array().empty()) o.Set("sources", std::move(a));
  }
  return o;
}

models::NatsStreamConfigDto StreamConfigFromJs(const Value& v) {
  models::NatsStreamConfigDto c;
  if (auto n = TextAt(v, "name"); !n.empty()) c.name = n;
  if (auto d = TextAt(v, "description"); !d.empty()) c.description = d;
  if (auto s = TextsAt(v, "subjects"); !s.empty()) c.subjects = s;
  c.retention_policy =
      KnownEnum<models::NatsRetentionPolicy>(v, "retention", {"limits", "interest", "workqueue"});
  c.discard_policy = KnownEnum<models::NatsDiscardPolicy>(v, "discard", {"old", "new"});
  c.max_consumers = IntAt(v, "max_consumers");
  c.max_msgs = IntAt(v, "max_msgs");
  c.max_bytes = IntAt(v, "max_bytes");
  c.max_msg_size = static_cast<int64_t>(static_cast<int32_t>(IntAt(v, "max_msg_size")));
  c.max_msgs_per_subject = IntAt(v, "max_msgs_per_subject");
  c.storage_type = KnownEnum<models::NatsStorageType>(v, "storage", {"file", "memory"});
  c.replicas = IntAt(v, "num_replicas");
  c.no_ack = BoolAt(v, "no_ack");
  c.discard_new_per_subject = BoolAt(v, "discard_new_per_subject");
  c.deny_delete = BoolAt(v, "deny_delete");
  c.deny_purge = BoolAt(v, "deny_purge");
  c.allow_rollup = BoolAt(v, "allow_rollup_hdrs");
  c.allow_direct = BoolAt(v, "allow_direct");
  c.mirror_direct = BoolAt(v, "mirror_direct");
  c.sealed = BoolAt(v, "sealed");
  if (auto f = IntAt(v, "first_seq"); f != 0) c.first_seq = f;
  // A server without compression stores none.
  c.compression =
      v.Find("compression") != nullptr
          ? KnownEnum<models::NatsStreamCompressionOption>(v, "compression", {"none", "s2"})
          : models::NatsStreamCompressionOption(std::string("none"));
  if (auto a = IntAt(v, "max_age"); a > 0)
    c.max_age = FormatFlexibleDuration(std::chrono::nanoseconds(a));
  if (auto w = IntAt(v, "duplicate_window"); w > 0) {
    c.duplicate_window = FormatFlexibleDuration(std::chrono::nanoseconds(w));
  }
  if (const Value* p = v.Find("placement"); p != nullptr && p->is_object()) {
    models::NatsStreamPlacement pl;
    if (auto cl = TextAt(*p, "cluster"); !cl.empty()) pl.cluster = cl;
    if (auto t = TextsAt(*p, "tags"); !t.empty()) pl.tags = t;
    c.placement = pl;
  }
  if (const Value* r = v.Find("republish"); r != nullptr && r->is_object()) {
    models::NatsStreamRepublish rp;
    if (auto s = TextAt(*r, "src"); !s.empty()) rp.source = s;
    if (auto d = TextAt(*r, "dest"); !d.empty()) rp.destination = d;
    rp.headers_only = BoolAt(*r, "headers_only");
    c.re_publish = rp;
  }
  if (const Value* t = v.Find("subject_transform"); t != nullptr && t->is_object()) {
    models::NatsStreamSubjectTransform st;
    if (auto s = TextAt(*t, "src"); !s.empty()) st.source = s;
    if (auto d = TextAt(*t, "dest"); !d.empty()) st.destination = d;
    c.subject_transform = st;
  }
  if (const Value* l = v.Find("consumer_limits"); l != nullptr && l->is_object()) {
    const int64_t pending = IntAt(*l, "max_ack_pending");
    const int64_t idle = IntAt(*l, "inactive_threshold");
    if (pending != 0 || idle > 0) {
      models::NatsStreamConsumerLimits cl;
      if (pending != 0) cl.max_ack_pending = pending;
      if (idle > 0) cl.inactive_threshold = FormatFlexibleDuration(std::chrono::nanoseconds(idle));
      c.consumer_limits = cl;
    }
  }
  if (const Value* m = v.Find("mirror"); m != nullptr && m->is_object()) {
    auto s = SourceFromJs(*m);
    c.mirror = models::NatsStreamMirror{.filter_subject = s.filter_subject,
                                        .name = s.name,
                                        .start_seq = s.start_seq,
                                        .start_time = s.start_time};
  }
  if (const Value* a = v.Find("sources"); a != nullptr && a->is_array() && !a->array().empty()) {
    std::vector<models::NatsStreamSource> list;
    for (const Value& s : a->array()) list.push_back(SourceFromJs(s));
    c.sources = list;
  }
  return c;
}

models::NatsStreamDto StreamInfoToDto(const Value& info, bool favorite) {
  static const Value kEmpty = Value::MakeObject();
  const Value* cfg = info.Find("config");
  const Value* st = info.Find("state");
  if (cfg == nullptr) cfg = &kEmpty;
  if (st == nullptr) st = &kEmpty;
  models::NatsStreamDto d;
  d.name = TextAt(*cfg, "name");
  d.config = StreamConfigFromJs(*cfg);
  models::NatsStreamStateDto s;
  s.msgs = IntAt(*st, "messages");
  s.bytes_count = IntAt(*st, "bytes");
  s.first_seq = IntAt(*st, "first_seq");
  s.first_time = TimeAt(*st, "first_ts");
  s.last_seq = IntAt(*st, "last_seq");
  s.last_time = TimeAt(*st, "last_ts");
  s.consumer_count = IntAt(*st, "consumer_count");
  s.deleted_count = IntAt(*st, "num_deleted");
  s.subject_count = IntAt(*st, "num_subjects");
  if (const Value* subj = st->Find("subjects");
      subj != nullptr && subj->is_object() && !subj->object().empty()) {
    std::vector<std::string> names;
    for (const auto& m : subj->object()) names.push_back(m.key);
    s.subjects = names;
  }
  d.stream_state = s;
  auto created = TimeAt(info, "created");
  d.create_time = created.value_or(Time{});
  d.favorite = favorite;
  if (s.last_time) {
    d.timestamp = s.last_time;
  } else if (created) {
    d.timestamp = created;
  }
  return d;
}

Result<std::vector<Value>> ListAll(std::stop_token ctx, const client::Connection& conn,
                                   const std::string& api, const std::string& member,
                                   const std::optional<std::string>& subject,
                                   const ListBounds& bounds) {
  const auto deadline = std::chrono::steady_clock::now() + bounds.max_time;
  std::vector<Value> out;
  int64_t offset = 0;
  for (size_t pages = 0;; ++pages) {
    if (pages == bounds.max_pages) {
      return Failf("nats: {}: the listing did not end within {} pages", api, bounds.max_pages);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Failf("nats: {}: the listing did not end within {} ms", api, bounds.max_time.count());
    }
    Value req = Value::MakeObject();
    req.Set("offset", Value::Int(offset));
    if (subject) req.Set("subject", Value::String(*subject));
    auto body = json::Encode(req);
    if (!body) break;
    auto page = conn.Api(ctx, api, *body);
    if (!page) {
      std::string_view reason = page.error().Text();
      if (reason.rfind("nats: ", 0) == 0) reason.remove_prefix(6);
      return Failf("nats: {}: {}", api, reason);
    }
    const Value* items = page->Find(member);
    if (items == nullptr || !items->is_array() || items->array().empty()) break;
    for (const Value& item : items->array()) {
      if (item.is_null()) continue;
      if (out.size() == bounds.max_entries) {
        return Failf("nats: {}: more than {} entries", api, bounds.max_entries);
      }
      out.push_back(item);
    }
    offset += static_cast<int64_t>(items->array().size());
    if (offset >= IntAt(*page, "total")) break;
  }
  return out;
}

std::set<std::string> StreamService::LoadFavoriteStreams(const std::string& broker) {
  std::set<std::string> out;
  if (!fav_) return out;
  auto list = fav_->GetFavorites(CallContext(), std::string("NATS"), std::string("STREAM"));
  if (!list) {
    broker_->Log().Debug("failed to load favorites for nats streams", {log::Err(list.error())});
    return out;
  }
  for (const auto& f : *list) {
    if (f.broker_name && f.resource_name && *f.broker_name == broker) out.insert(*f.resource_name);
  }
  return out;
}

Result<models::NatsStreamsResponseDto> StreamService::GetAllStreams(
    std::stop_token ctx, const std::string& broker, const std::optional<std::string>& subject,
    const std::optional<std::string>& search, const std::optional<std::string>& order,
    std::optional<bool> only_favorites, std::optional<int64_t> page,
    std::optional<int64_t> per_page) {
  std::optional<std::string> filter;
  if (subject && !subject->empty()) {
    VORN_TRY(CheckSubject("subject", *subject, true));
    filter = subject;
  }
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  VORN_ASSIGN_OR_RETURN(auto infos, ListAll(ctx, *conn, "STREAM.LIST", "streams", filter));
  const auto favs = LoadFavoriteStreams(broker);
  const bool oldest_first = order && *order == "OLDEST_FIRST";
  const std::string needle = search ? Lower(*search) : "";
  std::vector<models::NatsStreamDto> kept;
  for (const Value& info : infos) {
    const Value* cfg = info.Find("config");
    const std::string name = cfg != nullptr ? TextAt(*cfg, "name") : "";
    const bool fav = favs.count(name) > 0;
    if (!needle.empty() && Lower(name).find(needle) == std::string::npos) continue;
    if (only_favorites.value_or(false) && !fav) continue;
    kept.push_back(StreamInfoToDto(info, fav));
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    if (*a.favorite != *b.favorite) return *a.favorite;
    const Instant ta = a.create_time.value_or(Time{}).instant;
    const Instant tb = b.create_time.value_or(Time{}).instant;
    return oldest_first ? ta < tb : tb < ta;
  });
  return PagedResponse<models::NatsStreamsResponseDto>(kept, page, per_page);
}

Result<models::NatsStreamDto> StreamService::GetStream(std::stop_token ctx,
                                                       const std::string& broker,
                                                       const std::string& stream) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  VORN_ASSIGN_OR_RETURN(Value info, conn->Api(ctx, "STREAM.INFO." + stream, ""));
  return StreamInfoToDto(info, LoadFavoriteStreams(broker).count(stream) > 0);
}

Result<models::NatsStreamDto> StreamService::CreateStream(
    std::stop_token ctx, const std::string& broker,
    const std::optional<models::NatsStreamCreateDto>& req) {
  if (!req || !req->name || req->name->empty()) return Fail("stream name is required");
  const std::string& name = *req->name;
  VORN_TRY(CheckName("stream name", name));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  if (conn->Api(ctx, "STREAM.INFO." + name, "")) return Failf("stream already exists: {}", name);
  VORN_ASSIGN_OR_RETURN(Value cfg, StreamConfigToJs(name, req->config));
  VORN_ASSIGN_OR_RETURN(std::string body, json::Encode(cfg));
  VORN_ASSIGN_OR_RETURN(Value info, conn->Api(ctx, "STREAM.CREATE." + name, body));
  return StreamInfoToDto(info, LoadFavoriteStreams(broker).count(name) > 0);
}

Result<models::NatsStreamDto> StreamService::UpdateStream(
    std::stop_token ctx, const std::string& broker, const std::string& stream,
    const std::optional<models::NatsStreamConfigDto>& cfg) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  if (auto current = conn->Api(ctx, "STREAM.INFO." + stream, ""); !current) {
    return FailWrap("stream not found: " + stream, current.error());
  }
  VORN_ASSIGN_OR_RETURN(Value js,
                        StreamConfigToJs(stream, cfg ? cfg : models::NatsStreamConfigDto{}));
  VORN_ASSIGN_OR_RETURN(std::string body, json::Encode(js));
  VORN_ASSIGN_OR_RETURN(Value info, conn->Api(ctx, "STREAM.UPDATE." + stream, body));
  return StreamInfoToDto(info, LoadFavoriteStreams(broker).count(stream) > 0);
}

Status StreamService::PurgeStream(std::stop_token ctx, const std::string& broker,
                                  const std::string& stream,
                                  const std::optional<std::string>& subject) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  std::string body;
  if (subject && !subject->empty()) {
    VORN_TRY(CheckSubject("subject name", *subject, true));
    Value req = Value::MakeObject();
    req.Set("filter", Value::String(*subject));
    VORN_ASSIGN_OR_RETURN(body, json::Encode(req));
  }
  VORN_TRY(conn->Api(ctx, "STREAM.PURGE." + stream, body));
  return {};
}

Status StreamService::DeleteStream(std::stop_token ctx, const std::string& broker,
                                   const std::string& stream, std::optional<bool> force) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  if (!force.value_or(false)) {
    VORN_ASSIGN_OR_RETURN(auto consumers,
                          ListAll(ctx, *conn, "CONSUMER.LIST." + stream, "consumers"));
    if (!consumers.empty()) return Failf("stream has consumers: {}", stream);
  }
  VORN_TRY(conn->Api(ctx, "STREAM.DELETE." + stream, ""));
  return {};
}

Result<std::vector<std::string>> StreamService::ListStreamNames(std::stop_token ctx,
                                                                const std::string& broker) {
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  std::vector<std::string> out;
  VORN_ASSIGN_OR_RETURN(auto names, ListAll(ctx, *conn, "STREAM.NAMES", "streams"));
  for (const Value& v : names) {
    if (v.is_string() && !v.text().empty()) out.push_back(v.text());
  }
  return out;
}

}  // namespace vorn::nats
