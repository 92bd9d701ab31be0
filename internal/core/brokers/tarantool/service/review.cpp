#include "internal/core/brokers/tarantool/service/review.hpp"

#include "internal/core/brokers/named_fields.hpp"
#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {
namespace {

constexpr std::string_view kTotalTuples =
    "\n\t\tlocal total = 0\n\t\tfor _, tuple in box.space._space:pairs() do\n\t\t\tlocal space_id "
    "= "
    "tuple[1]\n\t\t\tif space_id and space_id >= 512 then\n\t\t\t\tlocal space_name = "
    "tuple[3]\n\t\t\t\tif space_name and box.space[space_name] and "
    "box.space[space_name].count then\n\t\t\t\t\tlocal cnt = "
    "box.space[space_name]:count()\n\t\t\t\t\tif cnt then total = total + cnt "
    "end\n\t\t\t\tend\n\t\t\tend\n\t\tend\n\t\treturn total\n\t";

Value::Map FirstAsMap(const std::vector<Value>& values) {
  Value::Map m;
  if (!values.empty()) CastToMap(values.front(), m);
  return m;
}

const Value* Get(const Value::Map& m, std::string_view key) {
  for (const auto& [k, v] : m) {
    if (k.is_string() && k.text() == key) return &v;
  }
  return nullptr;
}

int64_t LongOf(const Value::Map& m, std::string_view key) {
  const Value* v = Get(m, key);
  return v ? SafeLong(*v) : 0;
}

using Memory = models::TarantoolBrokerConfigReviewDtoMemory;

// The members of the slab allocator's information.
constexpr core::brokers::NamedField<Memory, std::optional<int64_t>> kMemory[] = {
    {&Memory::arena_size_bytes, "arena_size"}, {&Memory::arena_used_bytes, "arena_used"},
    {&Memory::items_used, "items_used"},       {&Memory::quota_size_bytes, "quota_size"},
    {&Memory::quota_used_bytes, "quota_used"},
};

json::Value JsonOrNull(const Value& v) {
  auto j = ToJsonValue(ToJSONSafe(v));
  return j ? std::move(*j) : json::Value();
}

std::map<std::string, json::Value> RawMap(const Value::Map& m) {
  std::map<std::string, json::Value> out;
  for (const auto& [k, v] : m) out[k.text()] = JsonOrNull(v);
  return out;
}

int64_t CountEval(std::stop_token stop, Connection& c, std::string_view text,
                  std::string_view warning, log::Logger* logger) {
  auto r = c.Eval(text, {}, stop);
  if (!r) {
    if (logger) logger->Warn(warning, {log::Err(r.error())});
    return 0;
  }
  return r->empty() ? 0 : SafeLong(r->front());
}

}  // namespace

std::string ReviewStatus(std::string_view status) {
  if (status == "running") return "RUNNING";
  if (status == "loading") return "LOADING";
  if (status == "orphan") return "ORPHAN";
  if (status == "hot_standby") return "HOT_STANDBY";
  return "UNKNOWN";
}

Result<models::TarantoolBrokerConfigReviewDto> GetServerInfo(std::stop_token stop, Connection& c,
                                                             log::Logger* logger) {
  auto info_r = c.Eval("return box.info()", {}, stop);
  if (!info_r) return FailWrap("box.info failed", info_r.error());
  auto stat_r = c.Eval("return box.stat()", {}, stop);
  if (!stat_r) return FailWrap("box.stat failed", stat_r.error());
  auto slab_r = c.Eval("return box.slab.info()", {}, stop);
  if (!slab_r) return FailWrap("box.slab.info failed", slab_r.error());
  const Value::Map info = FirstAsMap(*info_r);
  const Value::Map stat = FirstAsMap(*stat_r);
  const Value::Map slab = FirstAsMap(*slab_r);

  models::TarantoolBrokerConfigReviewDto r;
  if (const Value* v = Get(info, "version"); v && v->is_string()) r.version = v->text();
  if (const Value* v = Get(info, "status"); v && v->is_string()) r.status = ReviewStatus(v->text());
  r.uptime_seconds = LongOf(info, "uptime");
  r.pid = LongOf(info, "pid");
  r.instance_id = LongOf(info, "id");
  if (const Value* v = Get(info, "uuid"); v && v->is_string()) r.instance_uuid = v->text();
  Value::Map sub;
  if (const Value* v = Get(info, "cluster"); v && CastToMap(*v, sub)) {
    if (const Value* u = Get(sub, "uuid"); u && u->is_string()) r.replicaset_uuid = u->text();
  }
  if (const Value* v = Get(info, "ro"); v && !v->is_nil()) {
    r.read_only = v->is_bool() && v->bool_value();
  }
  if (const Value* v = Get(info, "election"); v && CastToMap(*v, sub)) {
    const Value* s = Get(sub, "state");
    if (s && s->is_string()) r.election_state = s->text();
    r.is_leader = s && s->is_string() && s->text() == "leader";
  }
  r.lsn = LongOf(info, "lsn");
  if (const Value* v = Get(info, "vclock"); v && CastToMap(*v, sub) && !sub.empty()) {
    std::map<std::string, int64_t> vclock;
    for (const auto& [k, e] : sub) vclock[k.text()] = SafeLong(e);
    r.vclock = std::move(vclock);
  }
  Memory mem;
  core::brokers::FillNamed(mem, kMemory, [&](std::string_view m) { return LongOf(slab, m); });
  r.memory = mem;
  int64_t total = 0;
  double rps = 0;
  int64_t errors = 0;
  for (const auto& [k, v] : stat) {
    Value::Map entry;
    if (!CastToMap(v, entry)) continue;
    total += LongOf(entry, "total");
    if (const Value* x = Get(entry, "rps"); x && x->is_number()) rps += x->number_value();
    if (k.text() == "ERROR") errors = LongOf(entry, "total");
  }
  r.network_requests_total = total;
  r.network_requests_rps = static_cast<float>(rps);
  r.error_count = errors;
  r.space_count =
      CountEval(stop, c, "return box.space._space:count()", "failed to count spaces", logger);
  r.total_tuples = CountEval(stop, c, kTotalTuples, "failed to count total tuples", logger);
  r.cluster_size = r.vclock ? static_cast<int64_t>(r.vclock->size()) : 1;
  r.box_info_raw = RawMap(info);
  r.box_stat_raw = RawMap(stat);
  r.box_slab_raw = RawMap(slab);
  return r;
}

models::TarantoolBrokerConfigurationDto GetServerConfig(std::stop_token stop, Connection& c,
                                                        const std::string& broker_name,
                                                        log::Logger* logger) {
  models::TarantoolBrokerConfigurationDto out;
  out.config.emplace();
  auto r = c.Eval("return box.cfg", {}, stop);
  Value::Map table;
  if (!r) {
    if (logger) {
      logger->Warn("box.cfg not accessible (requires admin privileges)",
                   {log::F("broker", broker_name)});
    }
  } else {
    table = FirstAsMap(*r);
  }
  if (!table.empty()) (*out.config)["box"] = RawMap(table);
  return out;
}

}  // namespace vorn::tarantool
