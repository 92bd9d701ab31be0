#include "internal/core/model/columns.hpp"

#include <mutex>

#include "internal/platform/json/string_maps.hpp"

namespace vorn::core::model {
namespace {

std::mutex codec_mu;
std::shared_ptr<const SealedCodec> codec;

const StringMap& EmptyMap() {
  static const StringMap kEmpty;
  return kEmpty;
}

// The text of a byte-string or text column value; nothing for other kinds.
std::optional<std::string_view> TextOf(const sql::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return std::string_view(*s);
  if (const auto* b = std::get_if<sql::Blob>(&v)) {
    return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  }
  return std::nullopt;
}

sql::Blob BytesOf(const std::string& s) { return sql::Blob(s.begin(), s.end()); }

// Go's name of the driver value type, as "%T" prints it.
std::string_view TypeName(const sql::Value& v) {
  if (std::holds_alternative<int64_t>(v)) return "int64";
  if (std::holds_alternative<double>(v)) return "float64";
  if (std::holds_alternative<std::string>(v)) return "string";
  if (std::holds_alternative<sql::Blob>(v)) return "[]uint8";
  return "<nil>";
}

}  // namespace

void SetEncryptedPropertiesCodec(std::shared_ptr<const SealedCodec> c) {
  std::lock_guard<std::mutex> lock(codec_mu);
  codec = std::move(c);
}

std::shared_ptr<const SealedCodec> EncryptedPropertiesCodec() {
  std::lock_guard<std::mutex> lock(codec_mu);
  return codec;
}

// Properties --------------------------------------------------------------------------------------

std::string Properties::Get(std::string_view key) const {
  if (!map_) return "";
  auto it = map_->find(std::string(key));
  return it == map_->end() ? "" : it->second;
}

void Properties::Set(std::string_view key, std::string_view value) {
  if (map_) (*map_)[std::string(key)] = std::string(value);
}

void Properties::Remove(std::string_view key) {
  if (map_) map_->erase(std::string(key));
}

const StringMap& Properties::Map() const { return map_ ? *map_ : EmptyMap(); }

// EncryptedProperties -----------------------------------------------------------------------------

Result<sql::Param> EncryptedProperties::Value() const {
  auto c = EncryptedPropertiesCodec();
  if (!c) return Fail("failed to encode EncryptedProperties: codec is not configured");
  VORN_ASSIGN_OR_RETURN(std::string sealed, c->EncodeStringMap(Map()));
  return sql::Param(std::move(sealed));
}

Status EncryptedProperties::Scan(const sql::Value& v) {
  if (std::holds_alternative<sql::Null>(v)) {
    map_ = StringMap{};
    return {};
  }
  auto c = EncryptedPropertiesCodec();
  if (!c) return Fail("failed to scan EncryptedProperties: codec is not configured");
  auto text = TextOf(v);
  if (!text) return Fail("failed to scan EncryptedProperties: expected []byte or string");
  StringMap fresh;
  VORN_TRY(c->DecodeStringMap(*text, &fresh));
  map_ = std::move(fresh);
  return {};
}

// JSONMap -----------------------------------------------------------------------------------------

sql::Param JSONMap::Value() const {
  if (!map_) return sql::Null{};
  return BytesOf(json::WriteStringMap(*map_));
}

Status JSONMap::Scan(const sql::Value& v) {
  if (std::holds_alternative<sql::Null>(v)) {
    map_.reset();
    return {};
  }
  auto text = TextOf(v);
  if (!text) return Failf("unsupported type: {}", TypeName(v));
  VORN_ASSIGN_OR_RETURN(auto m, json::ReadStringMap(*text));
  map_ = std::move(m);
  return {};
}

// ActionArgs --------------------------------------------------------------------------------------

sql::Param ActionArgs::Value() const {
  if (!map_) return std::string("{}");
  return json::WriteStringMap(*map_);
}

Status ActionArgs::Scan(const sql::Value& v) {
  if (std::holds_alternative<sql::Null>(v)) {
    map_ = StringMap{};
    return {};
  }
  auto text = TextOf(v);
  if (!text) return Fail("failed to scan ActionArgs: expected []byte or string");
  if (text->empty()) {
    map_ = StringMap{};
    return {};
  }
  VORN_ASSIGN_OR_RETURN(auto m, json::ReadStringMap(*text));
  map_ = m ? std::move(*m) : StringMap{};
  return {};
}

// WarningsMap -------------------------------------------------------------------------------------

const WarningsMap::Map& WarningsMap::Get() const {
  static const Map kEmpty;
  return map_ ? *map_ : kEmpty;
}

sql::Param WarningsMap::Value() const {
  if (!map_) return sql::Null{};
  return BytesOf(json::WriteStringListMap(*map_));
}

Status WarningsMap::Scan(const sql::Value& v) {
  if (std::holds_alternative<sql::Null>(v)) {
    map_.reset();
    return {};
  }
  auto text = TextOf(v);
  if (!text) return Fail("failed to scan WarningsMap: expected []byte or string");
  VORN_ASSIGN_OR_RETURN(auto m, json::ReadStringListMap(*text));
  map_ = std::move(m);
  return {};
}

}  // namespace vorn::core::model
