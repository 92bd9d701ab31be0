// Reading and writing a record from one list of its fields: the fields are visited in declared
// order, read by the JSON layer's rules (members matched by name, exactly, else ignoring letter
// case; unknown members dropped; null leaving a field as it was; the first value of a wrong kind
// reported once decoding ends) and written in that order, leaving out the empty ones the record
// marks so. A list is a callable `(f, record)` calling `f(name, type, field[, omit])` per field.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::json {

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
  MemberReader(const Member& m, DecodeContext& ctx, std::string_view record, bool fold)
      : member_(m), ctx_(ctx), record_(record), fold_(fold) {}

  template <class T>
  void operator()(std::string_view name, std::string_view type, T& field, Omit = Omit::kNever) {
    if (matched_) return;
    if (fold_ ? !EqualFold(name, member_.key) : name != member_.key) return;
    matched_ = true;
    status_ = ctx_.Field(record_, name, type, member_.value, field);
  }

  bool matched() const { return matched_; }
  Status status() const { return status_; }

 private:
  const Member& member_;
  DecodeContext& ctx_;
  std::string_view record_;
  bool fold_;
  bool matched_ = false;
  Status status_;
};

class FieldWriter {
 public:
  explicit FieldWriter(Writer& w) : w_(w) {}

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
  Writer& w_;
  Status status_;
};

// Reads a record whose fields `visit(visitor, record)` lists.
template <class T, class Visit>
Status ReadRecord(const Value& v, T& out, DecodeContext& ctx, std::string_view name, Visit visit) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const Member& m : v.object()) {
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
Status WriteRecord(Writer& w, const T& v, Visit visit) {
  w.BeginObject();
  FieldWriter fw(w);
  visit(fw, v);
  VORN_TRY(fw.status());
  w.EndObject();
  return {};
}

}  // namespace vorn::json
