#include "internal/core/brokers/tarantool/service/spaces.hpp"

#include <algorithm>
#include <cctype>

#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {
namespace {

constexpr std::string_view kSpaceList =
    "\n\t\tlocal result = {}\n\t\tfor _, tuple in box.space._space:pairs() do\n\t\t\tlocal "
    "space_id = tuple[1]\n\t\t\tlocal cnt = 0\n\t\t\tlocal sp = box.space[space_id]\n\t\t\tif sp "
    "then\n\t\t\t\tcnt = sp:count()\n\t\t\tend\n\t\t\tlocal indexes = {}\n\t\t\tfor _, idx_tuple "
    "in "
    "box.space._index:pairs() do\n\t\t\t\tif idx_tuple[1] == space_id then\n\t\t\t\t\ttable.insert("
    "indexes, idx_tuple)\n\t\t\t\tend\n\t\t\tend\n\t\t\ttable.insert(result, {\n\t\t\t\ttuple = "
    "tuple,\n\t\t\t\tcount = cnt,\n\t\t\t\tindexes = indexes\n\t\t\t})\n\t\tend\n\t\treturn "
    "require('json').encode(result)\n\t";
constexpr std::string_view kSpaceLookup =
    "\n\t\tlocal result = {}\n\t\tfor _, tuple in box.space._space:pairs() do\n\t\t\tif tuple[3] "
    "== %s then\n\t\t\t\ttable.insert(result, "
    "tuple)\n\t\t\t\tbreak\n\t\t\tend\n\t\tend\n\t\treturn "
    "require('json').encode(result)\n\t";
constexpr std::string_view kTupleCount =
    "\n\t\tlocal sp = box.space[%d]\n\t\tif sp then\n\t\t\treturn "
    "sp:count()\n\t\telse\n\t\t\treturn "
    "0\n\t\tend\n\t";
constexpr std::string_view kIndexList =
    "\n\t\tlocal result = {}\n\t\tfor _, tuple in box.space._index:pairs() do\n\t\t\tif tuple[1] "
    "== "
    "%d then\n\t\t\t\ttable.insert(result, tuple)\n\t\t\tend\n\t\tend\n\t\treturn "
    "require('json').encode(result)\n\t";
constexpr std::string_view kCreateSpace =
    "\n\t\tlocal opts = require('json').decode(\"%s\")\n\t\tlocal space = "
    "box.schema.space.create(%s, opts)\n\t\tif not space.index[0] then\n\t\t\tspace:create_index("
    "'primary', {type = 'TREE', unique = true})\n\t\tend\n\t\treturn space.name\n\t";
constexpr std::string_view kDropSpace =
    "\n\t\tlocal sp = box.space[%s]\n\t\tif sp "
    "then\n\t\t\tsp:drop()\n\t\telse\n\t\t\terror(\"Space "
    "not found: %s\")\n\t\tend\n\t";
constexpr std::string_view kTupleList =
    "\n\t\tlocal sp = box.space[%s]\n\t\tif not sp then\n\t\t\terror(\"Space not found: "
    "%s\")\n\t\tend\n\t\tlocal utf8 = require('utf8')\n\t\tlocal function bytes(v)\n\t\t\tif "
    "type(v) == 'string' then return utf8.len(v) == nil end\n\t\t\tif type(v) == 'table' then\n"
    "\t\t\t\tfor k, x in pairs(v) do\n\t\t\t\t\tif bytes(k) or bytes(x) then return true end\n"
    "\t\t\t\tend\n\t\t\tend\n\t\t\treturn false\n\t\tend\n\t\tlocal result, binary = {}, "
    "{}\n\t\tfor _, tuple in sp:pairs() do\n\t\t\ttable.insert(result, tuple)\n\t\t\tif "
    "bytes(tuple:totable()) then table.insert(binary, #result) end\n\t\tend\n\t\treturn "
    "require('json').encode(result), binary\n\t";
constexpr std::string_view kInsertTuple =
    "\n\t\tlocal sp = box.space[%s]\n\t\tif not sp then\n\t\t\terror(\"Space not found: "
    "%s\")\n\t\tend\n\t\tlocal values = require('json').decode(\"%s\")\n\t\tlocal tuple = "
    "sp:insert(values)\n\t\treturn require('json').encode(tuple)\n\t";
constexpr std::string_view kDeleteTuple =
    "\n\t\tlocal sp = box.space[%s]\n\t\tif not sp then\n\t\t\terror(\"Space not found: "
    "%s\")\n\t\tend\n\t\tlocal idx = sp.index[%s]\n\t\tif not idx then\n\t\t\terror(\"Index not "
    "found: \" .. %s)\n\t\tend\n\t\tlocal value = require('json').decode(\"%s\")\n\t\tlocal result "
    "= "
    "idx:delete(value)\n\t\tif #result == 0 then\n\t\t\terror(\"Tuple not found for index: \" .. "
    "%s)\n\t\tend\n\t\treturn #result\n\t";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TextOrEmpty(const Value& v) { return v.is_nil() ? std::string() : TextForm(v); }

std::string ParseFieldType(std::string_view text) {
  static constexpr std::string_view kKnown[] = {"ANY",    "MAP",     "ARRAY",   "NUMBER",  "SCALAR",
                                                "STRING", "BOOLEAN", "INTEGER", "UNSIGNED"};
  std::string up = Upper(std::string(text));
  for (std::string_view k : kKnown) {
    if (up == k) return up;
  }
  return "UNKNOWN";
}

std::vector<models::TarantoolIndexPart> ExtractIndexParts(const Value::Array& t) {
  std::vector<models::TarantoolIndexPart> parts;
  auto take = [&](const Value& list) {
    if (!list.is_array()) return;
    for (const Value& e : list.array()) {
      if (!e.is_array() || e.array().size() < 2) continue;
      models::TarantoolIndexPart p;
      p.field_id = SafeLong(e.array()[0]);
      p.field_type = ParseFieldType(TextForm(e.array()[1]));
      parts.push_back(std::move(p));
    }
  };
  Value::Map opts;
  if (CastToMap(t[4], opts)) {
    for (const auto& [k, v] : opts) {
      if (k.text() == "parts") take(v);
    }
  }
  if (parts.empty()) take(t[5]);
  return parts;
}

std::vector<models::TarantoolIndexDto> ParseIndexesFromRaw(const Value::Array& list) {
  std::vector<models::TarantoolIndexDto> out;
  for (const Value& e : list) {
    if (!e.is_array() || e.array().size() < 6) continue;
    const Value::Array& t = e.array();
    models::TarantoolIndexDto d;
    d.id = SafeLong(t[1]);
    d.name = TextOrEmpty(t[2]);
    std::string type = Upper(TextOrEmpty(t[3]));
    d.type = (type == "HASH" || type == "TREE" || type == "RTREE" || type == "BITSET") ? type
                                                                                       : "UNKNOWN";
    d.parts = ExtractIndexParts(t);
    out.push_back(std::move(d));
  }
  return out;
}

std::optional<models::TarantoolSpaceDto> ParseSpaceTupleWithData(
    const Value::Array& t, int64_t count,
    std::optional<std::vector<models::TarantoolIndexDto>> indexes, log::Logger* logger) {
  if (t.size() < 7) {
    if (logger) {
      logger->Warn("skipping malformed _space tuple",
                   {log::F("size", static_cast<int64_t>(t.size()))});
    }
    return std::nullopt;
  }
  models::TarantoolSpaceDto d;
  d.id = SafeLong(t[0]);
  d.owner = SafeLong(t[1]);
  d.name = TextOrEmpty(t[2]);
  d.engine = TextOrEmpty(t[3]);
  Value::Map flags;
  bool flags_map = CastToMap(t[5], flags);
  bool temp = false;
  for (const auto& [k, v] : flags) {
    if (k.text() == "temporary" && v.is_bool() && v.bool_value()) temp = true;
  }
  d.is_temp = temp;
  if (flags_map) {
    d.field_count = t[6].is_array() ? static_cast<int64_t>(t[6].array().size()) : 0;
    if (t[6].is_array()) {
      std::vector<models::TarantoolFieldDef> defs;
      for (const Value& f : t[6].array()) {
        if (!f.is_map()) continue;
        models::TarantoolFieldDef def;
        const Value* name = f.Find("name");
        const Value* type = f.Find("type");
        const Value* nullable = f.Find("is_nullable");
        def.name = name ? TextForm(*name) : "";
        def.type = ParseFieldType(type ? TextForm(*type) : "");
        def.nullable = nullable && nullable->is_bool() && nullable->bool_value();
        defs.push_back(std::move(def));
      }
      d.field_defs = std::move(defs);
    }
  } else {
    d.field_count = SafeLong(t[4]);
  }
  d.indexes = std::move(indexes);
  d.is_system = *d.id < 512;
  d.tuple_count = count;
  return d;
}

Result<Value> ParseJsonList(const std::string& text, std::string_view what) {
  auto v = ParseJson(text);
  if (!v) return FailWrap(what, v.error());
  if (!v->is_array()) return FailWrap(what, Error("not a JSON list"));
  return v;
}

std::string Lowered(std::string_view s) { return Lower(std::string(s)); }

}  // namespace

std::string FillTemplate(std::string_view tmpl, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size() && (tmpl[i + 1] == 's' || tmpl[i + 1] == 'd') &&
        arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

json::Value JsonOf(const Value& v) {
  auto j = ToJsonValue(ToJSONSafe(v));
  return j ? std::move(*j) : json::Value();
}

Result<std::vector<models::TarantoolSpaceDto>> SpaceService::GetSpaces(
    std::stop_token stop, std::string_view broker, const std::optional<std::string>& search) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  log::Logger* lg = brokers_->Logger();
  auto r = c.conn->Eval(kSpaceList, {}, stop);
  if (!r) {
    if (lg) lg->Error("failed to fetch spaces", {log::F("broker", broker), log::Err(r.error())});
    return FailWrap("failed to retrieve Tarantool spaces", r.error());
  }
  std::string text = EvalResultText(*r);
  if (text.empty()) return Fail("unexpected response from _space");
  VORN_ASSIGN_OR_RETURN(Value list, ParseJsonList(text, "failed to parse spaces"));
  std::vector<models::TarantoolSpaceDto> out;
  for (const Value& e : list.array()) {
    const Value* tuple = e.Find("tuple");
    if (!e.is_map() || !tuple || !tuple->is_array()) continue;
    const Value* count = e.Find("count");
    const Value* indexes = e.Find("indexes");
    std::optional<std::vector<models::TarantoolIndexDto>> idx;
    if (indexes && indexes->is_array()) idx = ParseIndexesFromRaw(indexes->array());
    auto d =
        ParseSpaceTupleWithData(tuple->array(), count ? SafeLong(*count) : 0, std::move(idx), lg);
    if (!d) continue;
    if (search && !search->empty() && d->name->find(*search) == std::string::npos) continue;
    out.push_back(std::move(*d));
  }
  return out;
}

Result<models::TarantoolSpaceDto> SpaceService::GetSpace(std::stop_token stop,
                                                         std::string_view broker,
                                                         std::string_view space) {
  if (space.empty()) return Fail("space name must not be null or empty");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  log::Logger* lg = brokers_->Logger();
  auto r = c.conn->Eval(FillTemplate(kSpaceLookup, {QuoteLuaString(space)}), {}, stop);
  if (!r) {
    if (lg) {
      lg->Error("failed to fetch space",
                {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    }
    return FailWrap("failed to retrieve Tarantool space", r.error());
  }
  std::string text = EvalResultText(*r);
  if (text.empty()) return Fail("unexpected response from _space");
  VORN_ASSIGN_OR_RETURN(Value list, ParseJsonList(text, "failed to parse space"));
  if (list.array().empty()) return Failf("space not found: {}", space);
  const Value& first = list.array().front();
  if (!first.is_array() || first.array().empty()) {
    return Failf("malformed _space tuple for space: {}", space);
  }
  const std::string id = std::to_string(SafeLong(first.array()[0]));
  int64_t count = 0;
  if (auto n = c.conn->Eval(FillTemplate(kTupleCount, {id}), {}, stop); !n) {
    if (lg) lg->Warn("could not get tuple count", {log::F("spaceId", id), log::Err(n.error())});
  } else if (!n->empty()) {
    count = SafeLong(n->front());
  }
  std::optional<std::vector<models::TarantoolIndexDto>> indexes;
  if (auto ix = c.conn->Eval(FillTemplate(kIndexList, {id}), {}, stop); !ix) {
    if (lg) lg->Warn("failed to load indexes", {log::F("spaceId", id), log::Err(ix.error())});
  } else if (std::string t = EvalResultText(*ix); !t.empty()) {
    if (auto v = ParseJson(t); v && v->is_array()) indexes = ParseIndexesFromRaw(v->array());
  }
  auto d = ParseSpaceTupleWithData(first.array(), count, std::move(indexes), lg);
  if (!d) return Failf("malformed _space tuple for space: {}", space);
  return std::move(*d);
}

Result<models::TarantoolSpaceDto> SpaceService::CreateSpace(
    std::stop_token stop, std::string_view broker, std::string_view space,
    const models::TarantoolCreateSpaceRequestDto& req) {
  if (space.empty()) return Fail("space name must not be null or empty");
  const bool has_defs = req.field_defs && !req.field_defs->empty();
  if (has_defs) {
    const models::TarantoolFieldDef& pk = req.field_defs->front();
    if (pk.nullable && *pk.nullable) return Fail("primary index should not be nullable");
    if (pk.type && pk.type->str() != "INTEGER" && pk.type->str() != "STRING") {
      return Fail("primary index should be INTEGER or STRING type");
    }
  }
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  Value::Map opts;
  if (req.engine)
    opts.emplace_back(Value::String("engine"), Value::String(Lower(req.engine->str())));
  if (req.temporary && *req.temporary)
    opts.emplace_back(Value::String("temporary"), Value::Bool(true));
  if (req.if_not_exists && *req.if_not_exists) {
    opts.emplace_back(Value::String("if_not_exists"), Value::Bool(true));
  }
  if (has_defs) {
    Value::Array format;
    for (const models::TarantoolFieldDef& f : *req.field_defs) {
      Value::Map m;
      if (f.name) m.emplace_back(Value::String("name"), Value::String(*f.name));
      m.emplace_back(Value::String("type"), Value::String(f.type ? Lower(f.type->str()) : "any"));
      if (f.nullable && *f.nullable)
        m.emplace_back(Value::String("is_nullable"), Value::Bool(true));
      format.push_back(Value::MakeMap(std::move(m)));
    }
    opts.emplace_back(Value::String("format"), Value::List(std::move(format)));
  }
  VORN_ASSIGN_OR_RETURN(std::string json, ToJsonText(Value::MakeMap(std::move(opts))));
  log::Logger* lg = brokers_->Logger();
  auto r = c.conn->Eval(FillTemplate(kCreateSpace, {EscapeLuaJSON(json), QuoteLuaString(space)}),
                        {}, stop);
  if (!r) {
    if (lg) {
      lg->Error("failed to create space",
                {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    }
    return FailWrap("failed to create Tarantool space", r.error());
  }
  std::string name = EvalResultText(*r);
  if (name.empty()) return Fail("failed to retrieve created space name");
  brokers_->Clients().CleanCacheByBroker(*c.broker);
  return GetSpace(stop, broker, name);
}

Status SpaceService::DeleteSpace(std::stop_token stop, std::string_view broker,
                                 std::string_view space) {
  if (space.empty()) return Fail("space name must not be null or empty");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto r = c.conn->Eval(FillTemplate(kDropSpace, {QuoteLuaString(space), EscapeLuaJSON(space)}), {},
                        stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to delete space",
                {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    }
    return FailWrap("failed to delete Tarantool space", r.error());
  }
  return {};
}

models::TarantoolTupleDto ConvertTupleToDto(const Value::Array& tuple,
                                            const std::vector<models::TarantoolFieldDef>& defs) {
  models::TarantoolTupleDto d;
  d.values.emplace();
  d.formatted_values.emplace();
  for (size_t i = 0; i < tuple.size(); ++i) {
    Value safe = ToJSONSafe(tuple[i]);
    std::map<std::string, json::Value> m;
    if (safe.is_text_map()) {
      for (const auto& [k, v] : safe.map()) m[k.text()] = JsonOf(v);
    } else {
      m["value"] = JsonOf(safe);
    }
    d.values->push_back(std::move(m));
    if (i < defs.size() && defs[i].name && !defs[i].name->empty()) {
      (*d.formatted_values)[*defs[i].name] = TextForm(safe);
    }
  }
  return d;
}

bool TupleMatchesSearch(const models::TarantoolTupleDto& t, std::string_view search) {
  const std::string s = Lowered(search);
  for (const auto& m : *t.values) {
    Value::Map entries;
    for (const auto& [k, v] : m) entries.emplace_back(Value::String(k), FromJson(v));
    if (Lowered(TextForm(Value::MakeMap(std::move(entries)))).find(s) != std::string::npos) {
      return true;
    }
  }
  for (const auto& [k, v] : *t.formatted_values) {
    if (Lowered(v).find(s) != std::string::npos) return true;
  }
  return false;
}

bool RawTupleMatchesSearch(const Value::Array& t, std::string_view search) {
  const std::string s = Lowered(search);
  return std::any_of(t.begin(), t.end(), [&](const Value& v) {
    return Lowered(TextForm(v)).find(s) != std::string::npos;
  });
}

Result<std::vector<Value::Array>> TupleService::ReadAll(std::stop_token stop,
                                                        std::string_view broker,
                                                        std::string_view space,
                                                        std::vector<bool>* binary) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto r = c.conn->Eval(FillTemplate(kTupleList, {QuoteLuaString(space), EscapeLuaJSON(space)}), {},
                        stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to fetch tuples",
                {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    }
    return FailWrap("failed to retrieve Tarantool tuples", r.error());
  }
  std::string text = EvalResultText(*r);
  if (text.empty()) return Fail("unexpected response from space select");
  VORN_ASSIGN_OR_RETURN(Value list, ParseJsonList(text, "failed to parse tuples"));
  std::vector<Value::Array> out;
  std::vector<bool> marks;
  for (Value& e : list.array()) {
    if (!e.is_array()) continue;
    out.push_back(std::move(e.array()));
    marks.push_back(false);
  }
  // The positions (from 1, in the list) of the tuples holding bytes that are not UTF-8.
  std::vector<bool> in_list(list.array().size() + 1, false);
  if (r->size() > 1 && (*r)[1].is_array()) {
    for (const Value& at : (*r)[1].array()) {
      const uint64_t n = at.kind() == Value::Kind::kUint ? at.uint_value()
                         : at.kind() == Value::Kind::kInt && at.int_value() > 0
                             ? static_cast<uint64_t>(at.int_value())
                             : 0;
      if (n < in_list.size()) in_list[n] = true;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < list.array().size(); ++i) {
    if (list.array()[i].is_array()) marks[kept++] = in_list[i + 1];
  }
  if (binary != nullptr) *binary = std::move(marks);
  return out;
}

Result<std::vector<models::TarantoolTupleDto>> TupleService::GetTuples(
    std::stop_token stop, std::string_view broker, std::string_view space,
    const std::optional<std::string>& search) {
  VORN_ASSIGN_OR_RETURN(auto sp, spaces_->GetSpace(stop, broker, space));
  std::vector<bool> binary;
  VORN_ASSIGN_OR_RETURN(auto tuples, ReadAll(stop, broker, space, &binary));
  const std::vector<models::TarantoolFieldDef> none;
  const auto& defs = sp.field_defs ? *sp.field_defs : none;
  std::vector<models::TarantoolTupleDto> out;
  for (size_t i = 0; i < tuples.size(); ++i) {
    models::TarantoolTupleDto d = ConvertTupleToDto(tuples[i], defs);
    if (binary[i]) d.binary = true;
    if (search && !TupleMatchesSearch(d, *search)) continue;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<Value::Array>> TupleService::GetRawTuples(
    std::stop_token stop, std::string_view broker, std::string_view space,
    const std::optional<std::string>& search) {
  VORN_TRY(spaces_->GetSpace(stop, broker, space));
  VORN_ASSIGN_OR_RETURN(auto tuples, ReadAll(stop, broker, space));
  if (!search) return tuples;
  std::vector<Value::Array> out;
  for (Value::Array& t : tuples) {
    if (RawTupleMatchesSearch(t, *search)) out.push_back(std::move(t));
  }
  return out;
}

Result<models::TarantoolTupleDto> TupleService::InsertTuple(std::stop_token stop,
                                                            std::string_view broker,
                                                            std::string_view space,
                                                            const Value& values) {
  VORN_ASSIGN_OR_RETURN(auto sp, spaces_->GetSpace(stop, broker, space));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto json = ToJsonText(values.is_nil() ? Value::List() : values);
  if (!json) return FailWrap("failed to serialize values", json.error());
  auto r = c.conn->Eval(FillTemplate(kInsertTuple, {QuoteLuaString(space), EscapeLuaJSON(space),
                                                    EscapeLuaJSON(*json)}),
                        {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to insert tuple",
                {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    }
    return FailWrap("failed to insert Tarantool tuple", r.error());
  }
  std::string text = EvalResultText(*r);
  if (text.empty()) return Fail("insert returned empty result");
  VORN_ASSIGN_OR_RETURN(Value tuple, ParseJsonList(text, "failed to parse inserted tuple"));
  const std::vector<models::TarantoolFieldDef> none;
  return ConvertTupleToDto(tuple.array(), sp.field_defs ? *sp.field_defs : none);
}

Status TupleService::DeleteTuple(std::stop_token stop, std::string_view broker,
                                 std::string_view space, std::string_view index,
                                 const std::optional<Value>& key) {
  if (index.empty() || !key) return Fail("index and value must be provided");
  VORN_TRY(spaces_->GetSpace(stop, broker, space));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto json = ToJsonText(*key);
  if (!json) return FailWrap("failed to serialize value", json.error());
  const std::string idx = QuoteLuaString(index);
  auto r = c.conn->Eval(FillTemplate(kDeleteTuple, {QuoteLuaString(space), EscapeLuaJSON(space),
                                                    idx, idx, EscapeLuaJSON(*json), idx}),
                        {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to delete tuple", {log::F("broker", broker), log::F("space", space),
                                           log::F("index", index), log::Err(r.error())});
    }
    return FailWrap("failed to delete Tarantool tuple", r.error());
  }
  return {};
}

}  // namespace vorn::tarantool
