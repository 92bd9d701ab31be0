// The JSON reading and writing shared by the broker records of every kind: a record is a list of
// fields visited in declared order, read by the JSON layer's rules (members matched by name,
// exactly, else ignoring letter case; unknown members dropped; null leaving a field as it was; the
// first value of a wrong kind reported once decoding ends) and written in that order, leaving out
// the empty ones the record marks so. Included by the kinds' JSON files only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::brokers {

// When a member is written.
enum class Omit {
  kNever,  // always, also when empty (an absent record as null)
  kEmpty   // left out when empty: the empty text, false, an empty list or map, an absent record
};

inline bool IsEmpty(const std::string& s) { return s.empty(); }
inline bool IsEmpty(bool b) { return !b; }
template <class T>
bool IsEmpty(const std::optional<T>& o) {
  return !o.has_value();
}
template <class T>
bool IsEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <class K, class T>
bool IsEmpty(const std::map<K, T>& m) {
  return m.empty();
}

// Visits the fields of a record for reading one member: `operator()` decodes the member into the
// field whose name it matches (exactly in the first round, ignoring letter case in the second).
class MemberReader {
 public:
  MemberReader(const json::Member& m, json::DecodeContext& ctx, std::string_view record, bool fold)
      : member_(m), ctx_(ctx), record_(record), fold_(fold) {}

  template <class T>
  void operator()(std::string_view name, std::string_view type, T& field, Omit = Omit::kNever) {
    if (matched_) return;
    if (fold_ ? !json::EqualFold(name, member_.key) : name != member_.key) return;
    matched_ = true;
    status_ = ctx_.Field(record_, name, type, member_.value, field);
  }

  bool matched() const { return matched_; }
  Status status() const { return status_; }

 private:
  const json::Member& member_;
  json::DecodeContext& ctx_;
  std::string_view record_;
  bool fold_;
  bool matched_ = false;
  Status status_;
};

class FieldWriter {
 public:
  explicit FieldWriter(json::Writer& w) : w_(w) {}

  template <class T>
  void operator()(std::string_view name, std::string_view, const T& field,
                  Omit omit = Omit::kNever) {
    if (!status_) return;
    if (omit == Omit::kEmpty && IsEmpty(field)) return;
    w_.Key(name);
    status_ = ToJson(w_, field);
  }

  Status status() const { return status_; }

 private:
  json::Writer& w_;
  Status status_;
};

// Reads a record whose fields `visit(visitor, record)` lists.
template <class T, class Visit>
Status ReadRecord(const json::Value& v, T& out, json::DecodeContext& ctx, std::string_view name,
                  Visit visit) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const json::Member& m : v.object()) {
    MemberReader exact(m, ctx, name, false);
    visit(exact, out);
    if (exact.matched()) {
      VORN_TRY(exact.status());
      continue;
    }
    MemberReader fold(m, ctx, name, true);
    visit(fold, out);
    VORN_TRY(fold.status());
  }
  return {};
}

template <class T, class Visit>
Status WriteRecord(json::Writer& w, const T& v, Visit visit) {
  w.BeginObject();
  FieldWriter fw(w);
  visit(fw, v);
  VORN_TRY(fw.status());
  w.EndObject();
  return {};
}

// The common part of the management records and of the typed models.

template <class V, class R>
void DTOBaseFields(V& f, R& r) {
  f("id", "int64", r.id, Omit::kEmpty);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled, Omit::kEmpty);
  f("verified", "bool", r.verified, Omit::kEmpty);
  f("lastError", "string", r.last_error, Omit::kEmpty);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

template <class V, class R>
void BaseBrokerFields(V& f, R& r) {
  f("id", "int64", r.id);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled);
  f("verified", "bool", r.verified);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

// The login of a connection, both members left out when empty.
template <class V, class R>
void LoginFields(V& f, R& r) {
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

// The address and login of the NATS, Redis and Tarantool records.
template <class V, class R>
void UrlLoginOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  LoginFields(f, r);
}

}  // namespace vorn::core::brokers

// A record's reading and writing from its field list (used inside the record's namespace).
#define VORN_RECORD_JSON(Type, Fields)                                                             \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {                     \
    return ::vorn::core::brokers::ReadRecord(v, out, ctx, #Type,                                   \
                                             [](auto& f, Type& r) { Fields(f, r); });              \
  }                                                                                                \
  Status ToJson(json::Writer& w, const Type& v) {                                                  \
    return ::vorn::core::brokers::WriteRecord(w, v, [](auto& f, const Type& r) { Fields(f, r); }); \
  }

// A management record (Base: DTOBaseFields) or typed model (Base: BaseBrokerFields): the common
// part, then the kind's own fields.
#define VORN_BROKER_RECORD_JSON(Type, Base, Own)                                        \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {          \
    return ::vorn::core::brokers::ReadRecord(v, out, ctx, #Type, [](auto& f, Type& r) { \
      ::vorn::core::brokers::Base(f, r);                                                \
      Own(f, r);                                                                        \
    });                                                                                 \
  }                                                                                     \
  Status ToJson(json::Writer& w, const Type& v) {                                       \
    return ::vorn::core::brokers::WriteRecord(w, v, [](auto& f, const Type& r) {        \
      ::vorn::core::brokers::Base(f, r);                                                \
      Own(f, r);                                                                        \
    });                                                                                 \
  }
