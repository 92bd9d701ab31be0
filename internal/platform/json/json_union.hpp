// The machinery of the API's discriminated unions and of their variant records.
//
// Such a value keeps the JSON text it was last read from (or that its last From or Merge stored)
// beside a few typed fixed members. Writing lays the fixed members over the kept object and writes
// it with its keys in ascending byte order, so members no record declares pass through; reading
// keeps the input and reads the fixed members by exact key. The generated records call the steps
// below; each record supplies only its member table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::json {

// Base of the generated unions and variant records: their raw JSON.
class UnionRecord {
 public:
  // The JSON text last read, or the encoding that the last From or Merge stored; empty when
  // neither happened (or the last From failed).
  const std::string& raw_json() const { return union_; }

 protected:
  std::string union_;
};

template <class U>
concept UnionType = std::is_base_of_v<UnionRecord, U>;

// The object that MarshalJSON writes: the raw members with the fixed members laid over them.
class UnionWriter {
 public:
  // Starts from the raw JSON: no members when it is empty or the literal null; the reader's error
  // when it is not a JSON object.
  Status Start(std::string_view raw);
  // Puts `v` under `key`, replacing a raw member; fails with "error marshaling 'key': %w".
  template <class T>
  Status Put(std::string_view key, const T& v);
  // Compact JSON, keys in ascending byte order.
  std::string Finish() const;

 private:
  std::map<std::string, std::string, std::less<>> members_;
};

// The fixed members that UnmarshalJSON reads.
class UnionReader {
 public:
  // `v` must be an object or null (null reads no member); otherwise the reader's error.
  Status Start(const Value& v);
  // The member named exactly `key` (the last one when repeated), decoded as type `expected`:
  // null makes an optional member absent and leaves a required one unchanged; a failure is
  // "error reading 'key': %w".
  template <class T>
  Status Get(std::string_view key, std::string_view expected, T& out);

 private:
  const Value* object_ = nullptr;
};

// As: a fresh V read from the raw JSON by V's own UnmarshalJSON; the reader's end-of-input error
// for an empty raw JSON.
template <class V>
Result<V> UnionAs(const std::string& raw) {
  V v;
  VORN_TRY(v.UnmarshalJSON(raw));
  return v;
}

// From: the raw JSON becomes v's encoding; empty when the encoding fails.
template <class V>
Status UnionFrom(std::string& raw, const V& v) {
  auto enc = v.MarshalJSON();
  if (!enc) {
    raw.clear();
    return Fail(enc.error());
  }
  raw = std::move(*enc);
  return {};
}

// Merges two JSON texts: every object member of `target` is kept, merged with the member of the
// same key in `patch` (objects member by member, an array with an object element by element under
// the keys "0", "1", ...; a non-object patch member never replaces an object; otherwise the patch
// member replaces), and members only `patch` has are added. The result is compact with the keys of
// every object sorted. Errors: "error in data JSON: %v", "error in patch JSON: %v".
Result<std::string> MergeJson(std::string_view target, std::string_view patch);

// Merge: v's encoding merged into the raw JSON (an empty raw JSON counts as {}). An encoding
// failure leaves the raw JSON as it was; a merge failure leaves it empty.
template <class V>
Status UnionMerge(std::string& raw, const V& v) {
  VORN_ASSIGN_OR_RETURN(std::string patch, v.MarshalJSON());
  auto merged = MergeJson(raw.empty() ? std::string_view("{}") : std::string_view(raw), patch);
  if (!merged) {
    raw.clear();
    return Fail(merged.error());
  }
  raw = std::move(*merged);
  return {};
}

// The text of the raw JSON's "type" (matched as plain records match keys); empty when absent or
// null. The reader's error for an empty or malformed raw JSON, one that is neither an object nor
// null, or a "type" that is not a string.
Result<std::string> UnionDiscriminator(std::string_view raw);

// A union as a record member or list element: written by its MarshalJSON, read by its
// UnmarshalJSON (failures end the enclosing decoding).
template <UnionType U>
Status ToJson(Writer& w, const U& v) {
  auto enc = v.MarshalJSON();
  if (!enc) {
    return FailWrap("json: error calling MarshalJSON for type " + std::string(U::kGoType),
                    enc.error());
  }
  w.Raw(*enc);
  return {};
}

template <UnionType U>
Status FromJson(const Value& v, U& out, DecodeContext& ctx) {
  return out.UnmarshalValue(v);
}

// ValueByDiscriminator's result for one member.
template <class Variant, class V>
Result<Variant> AsVariant(Result<V> r) {
  if (!r) return Fail(r.error());
  return Variant(std::move(*r));
}

std::string MemberError(std::string_view verb, std::string_view key);

template <class T>
Status UnionWriter::Put(std::string_view key, const T& v) {
  auto enc = Encode(v);
  if (!enc) return FailWrap(MemberError("marshaling", key), enc.error());
  members_.insert_or_assign(std::string(key), std::move(*enc));
  return {};
}

template <class T>
Status UnionReader::Get(std::string_view key, std::string_view expected, T& out) {
  if (object_ == nullptr) return {};
  const Value* v = object_->Find(key);
  if (v == nullptr) return {};
  Status s = DecodeValue(*v, out, expected);
  if (!s) return FailWrap(MemberError("reading", key), s.error());
  return {};
}

}  // namespace vorn::json
