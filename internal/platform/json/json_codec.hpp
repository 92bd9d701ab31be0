// Decoding JSON values into the API's typed records and encoding them back.
//
// Records read their members by name, an exact match first, else one that differs only in letter
// case; unknown members are dropped; a later member of the same name wins; null leaves a required
// member as it was and makes an optional one absent. A value of the wrong kind is a type mismatch:
// the first one is kept, decoding goes on, and the mismatch is the result (with the expected type,
// the value's kind, the member path and the byte offset for callers that report them). Failures
// of date-times and of nested union records end decoding at once.
//
// Writers of records put the members in declared order and leave out absent optional members.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::json {

// A byte string, written as standard base64 text.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes& a, const Bytes& b) { return a.data == b.data; }
};

class DecodeContext {
 public:
  // `source`: the text the values were read from, to find byte offsets of mismatches.
  explicit DecodeContext(std::string_view source = {}, std::string_view expected = {})
      : source_(source), expected_(expected) {}

  // The type expected where decoding stands, as the reader's messages name it ("int64",
  // "[]models.HttpHeader").
  std::string_view expected() const { return expected_; }

  // Records that `v` does not fit the expected type (`got` overrides the value's kind, e.g.
  // "number 1.5"). Only the first mismatch is kept.
  void Mismatch(const Value& v, std::string_view got = {});
  // Keeps `e` as the result unless a failure came first; decoding goes on.
  void Save(Error e);

  // Decodes `v` into `out`, the member `name` of record `record` whose type is `expected`.
  template <class T>
  Status Field(std::string_view record, std::string_view name, std::string_view expected,
               const Value& v, T& out);
  // Decodes `v` into `out`, an element or map value whose type is `expected`.
  template <class T>
  Status Element(std::string_view expected, const Value& v, T& out);

  bool failed() const { return failed_; }
  // The saved failure, if any.
  Status Finish() const;
  const ReadIssue& issue() const { return issue_; }

 private:
  std::string_view source_;
  std::string_view expected_;
  std::string_view record_;
  std::vector<std::string_view> fields_;
  bool failed_ = false;
  Error error_;
  ReadIssue issue_;
};

// Index of the name in `names` that `key` matches exactly, else the first that matches ignoring
// ASCII letter case, else -1.
int MatchName(std::string_view key, const std::string_view* names, int count);
bool EqualFold(std::string_view a, std::string_view b);

// The element type inside "[]T" or "map[string]T".
std::string_view ElementType(std::string_view type);

Status FromJson(const Value& v, std::string& out, DecodeContext& ctx);
Status FromJson(const Value& v, bool& out, DecodeContext& ctx);
Status FromJson(const Value& v, std::int64_t& out, DecodeContext& ctx);
Status FromJson(const Value& v, float& out, DecodeContext& ctx);
Status FromJson(const Value& v, double& out, DecodeContext& ctx);
Status FromJson(const Value& v, Time& out, DecodeContext& ctx);
Status FromJson(const Value& v, Bytes& out, DecodeContext& ctx);
Status FromJson(const Value& v, Value& out, DecodeContext& ctx);

Status ToJson(Writer& w, const std::string& v);
Status ToJson(Writer& w, bool v);
Status ToJson(Writer& w, std::int64_t v);
Status ToJson(Writer& w, float v);
Status ToJson(Writer& w, double v);
Status ToJson(Writer& w, const Time& v);
Status ToJson(Writer& w, const Bytes& v);
// Any JSON value; objects are written with their keys sorted at every depth.
Status ToJson(Writer& w, const Value& v);

template <class T>
Status FromJson(const Value& v, std::optional<T>& out, DecodeContext& ctx);
template <class T>
Status FromJson(const Value& v, std::vector<T>& out, DecodeContext& ctx);
template <class T>
Status FromJson(const Value& v, std::map<std::string, T>& out, DecodeContext& ctx);
template <class T>
Status ToJson(Writer& w, const std::optional<T>& v);
template <class T>
Status ToJson(Writer& w, const std::vector<T>& v);
template <class T>
Status ToJson(Writer& w, const std::map<std::string, T>& v);

template <class T>
Status FromJson(const Value& v, std::optional<T>& out, DecodeContext& ctx) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!out) out.emplace();
  return FromJson(v, *out, ctx);
}

template <class T>
Status FromJson(const Value& v, std::vector<T>& out, DecodeContext& ctx) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  if (!v.is_array()) {
    ctx.Mismatch(v);
    return {};
  }
  std::string_view elem = ElementType(ctx.expected());
  out.clear();
  out.resize(v.array().size());
  for (size_t i = 0; i < out.size(); ++i) {
    VORN_TRY(ctx.Element(elem, v.array()[i], out[i]));
  }
  return {};
}

template <class T>
Status FromJson(const Value& v, std::map<std::string, T>& out, DecodeContext& ctx) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  std::string_view elem = ElementType(ctx.expected());
  for (const Member& m : v.object()) {
    T item{};
    VORN_TRY(ctx.Element(elem, m.value, item));
    out[m.key] = std::move(item);
  }
  return {};
}

template <class T>
Status ToJson(Writer& w, const std::optional<T>& v) {
  if (!v) {
    w.Null();
    return {};
  }
  return ToJson(w, *v);
}

template <class T>
Status ToJson(Writer& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const T& e : v) VORN_TRY(ToJson(w, e));
  w.EndArray();
  return {};
}

template <class T>
Status ToJson(Writer& w, const std::map<std::string, T>& v) {
  w.BeginObject();
  for (const auto& [k, e] : v) {
    w.Key(k);
    VORN_TRY(ToJson(w, e));
  }
  w.EndObject();
  return {};
}

template <class T>
Status DecodeContext::Field(std::string_view record, std::string_view name,
                            std::string_view expected, const Value& v, T& out) {
  std::string_view saved_record = record_;
  std::string_view saved_expected = expected_;
  record_ = record;
  expected_ = expected;
  fields_.push_back(name);
  Status s = FromJson(v, out, *this);
  fields_.pop_back();
  record_ = saved_record;
  expected_ = saved_expected;
  return s;
}

template <class T>
Status DecodeContext::Element(std::string_view expected, const Value& v, T& out) {
  std::string_view saved = expected_;
  expected_ = expected;
  Status s = FromJson(v, out, *this);
  expected_ = saved;
  return s;
}

// Decodes a value read elsewhere into `out` (type named `expected`), with the rules above.
template <class T>
Status DecodeValue(const Value& v, T& out, std::string_view expected) {
  DecodeContext ctx({}, expected);
  VORN_TRY(FromJson(v, out, ctx));
  return ctx.Finish();
}

// Reads `text` and decodes it into `out` (type named `expected`). `issue`, when given, tells a
// syntax error, the end of input or a type mismatch apart, with offsets into `text`.
template <class T>
Status Decode(std::string_view text, T& out, std::string_view expected, ReadIssue* issue = nullptr,
              const ParseOptions& options = {}) {
  VORN_ASSIGN_OR_RETURN(Value v, Parse(text, issue, options));
  DecodeContext ctx(text, expected);
  Status s = FromJson(v, out, ctx);
  if (!s) {
    if (issue) {
      issue->kind = ReadIssue::Kind::kOther;
      issue->message = s.error().Text();
    }
    return s;
  }
  if (issue && ctx.failed()) *issue = ctx.issue();
  return ctx.Finish();
}

// Records, enumerations and unions name their type in kGoType.
template <class T>
Status Decode(std::string_view text, T& out, ReadIssue* issue = nullptr) {
  return Decode(text, out, T::kGoType, issue);
}

template <class T>
Result<std::string> Encode(const T& v) {
  Writer w;
  VORN_TRY(ToJson(w, v));
  return w.Take();
}

}  // namespace vorn::json
