#include "internal/core/brokers/kafka/ksql/decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/core/brokers/kafka/ksql/client.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::kafka::ksql {
namespace {

using ecosystem::ExpectKind;
using ecosystem::StringMember;

const json::Value kNull;

const json::Value& Member(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return kNull;
  const json::Value* v = obj.Find(key);
  return v != nullptr ? *v : kNull;
}

std::optional<std::string> OptText(const json::Value& obj, std::string_view key) {
  const json::Value& v = Member(obj, key);
  if (!v.is_string()) return std::nullopt;
  return v.text();
}

std::vector<std::string> Texts(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.array()) out.push_back(e.is_string() ? e.text() : "");
  return out;
}

// The first element of the answer's array, which must be an object.
Result<json::Value> FirstEntity(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto v, json::ParseAnswer(body));
  VORN_TRY(ExpectKind(v, json::Kind::kArray, "[]json.RawMessage"));
  if (!v.is_array() || v.array().empty()) return Fail("empty ksql response");
  json::Value first = std::move(v.array().front());
  VORN_TRY(ExpectKind(first, json::Kind::kObject, "entity"));
  return first;
}

std::vector<std::string> Warnings(const json::Value& entity) {
  std::vector<std::string> out;
  const json::Value& w = Member(entity, "warnings");
  if (!w.is_array()) return out;
  for (const auto& e : w.array()) {
    std::string m = StringMember(e, "message");
    if (!m.empty()) out.push_back(std::move(m));
  }
  return out;
}

models::KsqlWindowType WindowType(const std::optional<std::string>& w) {
  if (!w || w->empty()) return models::KsqlWindowType("NONE");
  std::string u = text::AsciiUpper(*w);
  if (u == "HOPPING" || u == "SESSION" || u == "TUMBLING") return models::KsqlWindowType(u);
  return models::KsqlWindowType("NONE");
}

std::optional<models::QueryType> MapQueryType(std::string_view t) {
  std::string u = text::AsciiUpper(text::TrimSpace(t));
  if (u == "PUSH" || u == "PERSISTENT") return models::QueryType(u);
  return std::nullopt;
}

std::optional<models::QueryState> MapQueryState(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  std::string u = text::AsciiUpper(*s);
  if (u == "ERROR" || u == "PAUSED" || u == "RUNNING" || u == "UNRESPONSIVE") {
    return models::QueryState(u);
  }
  return std::nullopt;
}

std::optional<models::QueryState> PickQueryState(const json::Value& entry) {
  const json::Value& statuses = Member(Member(entry, "statusCount"), "statuses");
  if (!statuses.is_object() || statuses.object().empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& m : statuses.object()) names.push_back(m.key);
  std::sort(names.begin(), names.end());
  return MapQueryState(names.front());
}

models::QueryErrorType MapQueryErrType(std::string_view t) {
  std::string u = text::AsciiUpper(t);
  if (u == "USER" || u == "SYSTEM") return models::QueryErrorType(u);
  return models::QueryErrorType("UNKNOWN");
}

std::string Nested(const json::Value& v, bool id_numbers);

std::string Composite(const json::Value& v) {
  std::string out;
  if (v.is_object()) {
    std::vector<const json::Member*> ms;
    for (const auto& m : v.object()) ms.push_back(&m);
    std::stable_sort(ms.begin(), ms.end(), [](auto* a, auto* b) { return a->key < b->key; });
    out = "map[";
    for (size_t i = 0; i < ms.size(); ++i) {
      if (i > 0) out += " ";
      out += ms[i]->key + ":" + Nested(ms[i]->value, false);
    }
    return out + "]";
  }
  out = "[";
  for (size_t i = 0; i < v.array().size(); ++i) {
    if (i > 0) out += " ";
    out += Nested(v.array()[i], false);
  }
  return out + "]";
}

std::string Nested(const json::Value& v, bool id_numbers) {
  switch (v.kind()) {
    case json::Kind::kNull:
      return id_numbers ? "" : "<nil>";
    case json::Kind::kBool:
      return v.bool_value() ? "true" : "false";
    case json::Kind::kString:
      return v.text();
    case json::Kind::kNumber:
      return id_numbers ? std::to_string(ecosystem::NumberToInt(v))
                        : ecosystem::FormatShortest(ecosystem::NumberToDouble(v));
    default:
      return Composite(v);
  }
}

std::vector<models::KsqlFieldDto> MapFields(const json::Value& fields) {
  std::vector<models::KsqlFieldDto> out;
  if (!fields.is_array()) return out;
  for (const auto& f : fields.array()) {
    models::KsqlFieldDto d;
    d.name = StringMember(f, "name");
    const json::Value& schema = Member(f, "schema");
    std::string raw = json::Serialize(schema);
    if (raw.size() > 2 && raw.front() == '{' && schema.is_object() &&
        Member(schema, "type").is_string()) {
      raw = Member(schema, "type").text();
    }
    d.type = std::move(raw);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<models::KsqlShortQueryDto> ShortQueries(const json::Value& list) {
  std::vector<models::KsqlShortQueryDto> out;
  if (!list.is_array()) return out;
  for (const auto& q : list.array()) {
    models::KsqlShortQueryDto d;
    d.id = IdToString(Member(q, "id"));
    d.state = MapQueryState(OptText(q, "state"));
    d.topics = Texts(Member(q, "sinkKafkaTopics"));
    d.type = MapQueryType(StringMember(q, "queryType"));
    out.push_back(std::move(d));
  }
  return out;
}

std::string_view Unframe(std::string_view line) {
  // Array framing: "[" before the first element, "," after each, "]" at the end.
  if (!line.empty() && line.front() == '[') line.remove_prefix(1);
  while (!line.empty() && (line.back() == ',' || line.back() == ']')) {
    line.remove_suffix(1);
    line = text::TrimSpace(line);
  }
  return text::TrimSpace(line);
}

// A line of the stream as a header or a row: the value, or nothing for a line that is neither.
std::optional<json::Value> ResultLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto v = json::ParseAnswer(line);
  if (!v || !v->is_object() || (v->Find("header") == nullptr && v->Find("row") == nullptr)) {
    return std::nullopt;
  }
  return std::move(*v);
}

// What an answer that is no query result holds, as its error tells it: its text, or how long it
// is when it is no text.
std::string NoResultReason(std::string_view body) {
  body = text::TrimSpace(body);
  if (body.empty()) return "an empty answer";
  const bool binary = std::any_of(body.begin(), body.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\r' && c != '\n';
  });
  if (binary) return fmt::format("{} bytes of binary data", body.size());
  constexpr size_t kShown = 256;
  if (body.size() <= kShown) return std::string(body);
  size_t n = kShown;
  while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;  // whole characters
  return std::string(body.substr(0, n)) + "\u2026";
}

std::string RowValue(const json::Value& v) {
  if (v.is_string()) return v.text();
  if (v.is_null()) return "";
  if (v.is_number()) return ecosystem::FormatShortest(ecosystem::NumberToDouble(v));
  return json::Serialize(v);
}

}  // namespace

std::string IdToString(const json::Value& v) { return Nested(v, true); }
std::string MetricValue(const json::Value& v) { return Nested(v, false); }

Result<std::pair<std::vector<models::KsqlResourceDto>, std::vector<std::string>>>
ParseSourceDescriptionsResponse(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto e, FirstEntity(body));
  std::vector<models::KsqlResourceDto> out;
  const json::Value& list = Member(e, "sourceDescriptions");
  VORN_TRY(ExpectKind(list, json::Kind::kArray, "[]sourceDescWire"));
  if (list.is_array()) {
    for (const auto& s : list.array()) {
      models::KsqlResourceDto d;
      d.name = StringMember(s, "name");
      d.topic = StringMember(s, "topic");
      d.key_format = StringMember(s, "keyFormat");
      d.value_format = StringMember(s, "valueFormat");
      d.windowed_type = WindowType(OptText(s, "windowType"));
      const json::Value& r = Member(s, "readQueries");
      const json::Value& w = Member(s, "writeQueries");
      d.reads = r.is_array() ? static_cast<int64_t>(r.array().size()) : 0;
      d.writes = w.is_array() ? static_cast<int64_t>(w.array().size()) : 0;
      out.push_back(std::move(d));
    }
  }
  return std::pair{std::move(out), Warnings(e)};
}

Result<std::pair<std::vector<models::KsqlQueryDto>, std::vector<std::string>>> ParseQueriesResponse(
    std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto e, FirstEntity(body));
  std::vector<models::KsqlQueryDto> out;
  const json::Value& list = Member(e, "queries");
  VORN_TRY(ExpectKind(list, json::Kind::kArray, "[]queryEntryWire"));
  if (list.is_array()) {
    for (const auto& q : list.array()) {
      models::KsqlQueryDto d;
      d.id = IdToString(Member(q, "id"));
      d.sql = StringMember(q, "queryString");
      d.sinks = Texts(Member(q, "sinks"));
      d.topics = Texts(Member(q, "sinkKafkaTopics"));
      d.type = MapQueryType(StringMember(q, "queryType"));
      d.state = PickQueryState(q);
      out.push_back(std::move(d));
    }
  }
  return std::pair{std::move(out), Warnings(e)};
}

Result<models::KsqlResourceDescriptionDto> ParseDescribeResponse(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto e, FirstEntity(body));
  const json::Value& s = Member(e, "sourceDescription");
  VORN_TRY(ExpectKind(s, json::Kind::kObject, "sourceDetailWire"));
  models::KsqlResourceDescriptionDto d;
  d.ksql = StringMember(s, "statement");
  d.type = StringMember(s, "type");
  const json::Value& ext = Member(s, "extended");
  d.extended = ext.is_bool() && ext.bool_value();
  d.fields = MapFields(Member(s, "fields"));
  std::vector<models::KsqlMetricDto> metrics;
  if (const json::Value& m = Member(s, "clusterStatistics"); m.is_array()) {
    for (const auto& st : m.array()) {
      models::KsqlMetricDto x;
      x.name = StringMember(st, "name");
      x.value = MetricValue(Member(st, "value"));
      metrics.push_back(std::move(x));
    }
  }
  d.metrics = std::move(metrics);
  std::vector<models::KsqlErrorDto> errors;
  if (const json::Value& m = Member(s, "clusterErrorStats"); m.is_array()) {
    for (const auto& st : m.array()) {
      models::KsqlErrorDto x;
      x.name = StringMember(st, "name");
      x.value = MetricValue(Member(st, "value"));
      x.timestamp = ecosystem::IntMember(st, "timestamp");
      errors.push_back(std::move(x));
    }
  }
  d.errors = std::move(errors);
  d.reads = ShortQueries(Member(s, "readQueries"));
  d.writes = ShortQueries(Member(s, "writeQueries"));
  models::KsqlTopicDto topic;
  topic.name = StringMember(s, "topic");
  topic.partitions = ecosystem::IntMember(s, "partitions");
  topic.replication = ecosystem::IntMember(s, "replication");
  d.topic = std::move(topic);
  d.timestamp = OptText(s, "timestamp");
  if (const json::Value& c = Member(s, "sourceConstraints"); c.is_array()) d.constrains = Texts(c);
  if (auto w = Warnings(e); !w.empty()) d.warnings = std::move(w);
  return d;
}

Result<models::KsqlQueryDescriptionDto> ParseExplainResponse(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(auto e, FirstEntity(body));
  const json::Value& q = Member(e, "queryDescription");
  VORN_TRY(ExpectKind(q, json::Kind::kObject, "queryDetailWire"));
  models::KsqlQueryDescriptionDto d;
  d.ksql = StringMember(q, "statementText");
  d.fields = MapFields(Member(q, "fields"));
  d.sources = Texts(Member(q, "sources"));
  d.sinks = Texts(Member(q, "sinks"));
  d.type = MapQueryType(StringMember(q, "queryType"));
  d.state = MapQueryState(OptText(q, "state"));
  d.windowed_type = WindowType(OptText(q, "windowType"));
  d.topology = OptText(q, "topology");
  d.plan = OptText(q, "executionPlan");
  // Servers send the overridden properties as an object too: kept as its JSON text.
  if (const json::Value& o = Member(q, "overriddenProperties"); o.is_string()) {
    d.overridden_properties = o.text();
  } else if (o.is_object()) {
    d.overridden_properties = ecosystem::CompactSorted(o);
  }
  d.consumer_group = OptText(q, "consumerGroupId");
  std::vector<models::QueryError> errors;
  if (const json::Value& list = Member(q, "queryErrors"); list.is_array()) {
    for (const auto& x : list.array()) {
      models::QueryError qe;
      qe.error = StringMember(x, "errorMessage");
      if (Member(x, "timestamp").is_number()) qe.timestamp = ecosystem::IntMember(x, "timestamp");
      qe.type = MapQueryErrType(StringMember(x, "type"));
      errors.push_back(std::move(qe));
    }
  }
  d.errors = std::move(errors);
  if (auto w = Warnings(e); !w.empty()) d.warnings = std::move(w);
  return d;
}

Result<std::vector<models::KsqlStatementResultDto>> ParseStatementResponse(std::string_view body,
                                                                           int status) {
  if (status >= 400) return Fail(KsqlHTTPError(status, body));
  VORN_ASSIGN_OR_RETURN(auto e, FirstEntity(body));
  models::KsqlStatementResultDto r;
  r.sql = OptText(e, "statementText");
  if (auto w = Warnings(e); !w.empty()) r.warnings = std::move(w);
  return std::vector<models::KsqlStatementResultDto>{std::move(r)};
}

std::vector<std::string> ColumnNamesFromSchema(std::string_view schema) {
  std::string s(text::TrimSpace(schema));
  std::vector<std::string> out;
  if (s.empty()) return out;
  // Every name quoted in backticks; an empty pair is passed over, its second backtick opening the
  // next name.
  for (size_t open = s.find('`'); open != std::string::npos;) {
    const size_t close = s.find('`', open + 1);
    if (close == std::string::npos) break;
    if (close > open + 1) {
      out.push_back(s.substr(open + 1, close - open - 1));
      open = s.find('`', close + 1);
    } else {
      open = close;
    }
  }
  if (!out.empty()) return out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string_view piece = text::TrimSpace(
        std::string_view(s).substr(start, comma == std::string::npos ? s.npos : comma - start));
    if (!piece.empty()) {
      size_t ws = piece.find_first_of(" \t\r\n");
      out.emplace_back(piece.substr(0, ws));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Result<models::KsqlQueryResultDto> ParseQueryStreamBody(std::string_view body) {
  std::vector<models::KsqlColumnDto> columns;
  std::vector<models::KsqlRowDto> rows;
  bool result_seen = false;
  bool more = false;  // a row past kMaxQueryRows
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    size_t end = nl == std::string_view::npos ? body.size() : nl;
    if (end - pos > kMaxQueryLine) return Fail("query answer line longer than 16 MiB");
    std::string_view line = Unframe(text::TrimSpace(body.substr(pos, end - pos)));
    pos = end + 1;
    auto v = ResultLine(line);
    if (!v) continue;
    result_seen = true;
    if (rows.size() == kMaxQueryRows) {
      if (v->Find("row") == nullptr) continue;
      more = true;
      break;
    }
    if (const json::Value* h = v->Find("header")) {
      if (!h->is_object()) continue;
      const json::Value* sc = h->Find("schema");
      if (sc != nullptr && !sc->is_string() && !sc->is_null()) continue;
      std::string schema = sc != nullptr && sc->is_string() ? sc->text() : "";
      if (!schema.empty()) {
        columns.clear();
        for (auto& n : ColumnNamesFromSchema(schema)) {
          models::KsqlColumnDto c;
          c.column_name = std::move(n);
          columns.push_back(std::move(c));
        }
      }
      continue;
    }
    if (const json::Value* r = v->Find("row")) {
      if (!r->is_object() && !r->is_null()) continue;
      models::KsqlRowDto row;
      std::vector<std::string> values;
      const json::Value* cols = r->is_object() ? r->Find("columns") : nullptr;
      if (cols != nullptr && !cols->is_array() && !cols->is_null()) continue;
      if (cols != nullptr && cols->is_array()) {
        for (const auto& c : cols->array()) values.push_back(RowValue(c));
      }
      row.values = std::move(values);
      rows.push_back(std::move(row));
    }
  }
  if (!result_seen && !text::TrimSpace(body).empty()) {
    return Fail("the answer holds no query result: " + NoResultReason(body));
  }
  models::KsqlQueryResultDto out;
  if (!columns.empty()) out.columns = std::move(columns);
  if (!rows.empty()) out.rows = std::move(rows);
  if (more) out.truncated = true;
  return out;
}

}  // namespace vorn::kafka::ksql
