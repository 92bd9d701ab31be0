// The map types stored in single columns: sealed property maps, plain JSON maps, warnings and
// audit arguments. Each may be absent (NULL, or never set) or present (possibly empty).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/sealed_codec.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::model {

using StringMap = std::map<std::string, std::string>;

// A flat map of texts. Get of a missing key, or on an absent map, is the empty text; Set and Remove
// do nothing on an absent map.
class Properties {
 public:
  Properties() = default;                          // absent
  Properties(StringMap m) : map_(std::move(m)) {}  // NOLINT(google-explicit-constructor)
  Properties(std::initializer_list<StringMap::value_type> init) : map_(StringMap(init)) {}

  bool Absent() const { return !map_.has_value(); }
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  void Remove(std::string_view key);
  // The map itself; an absent map reads as empty.
  const StringMap& Map() const;
  size_t Size() const { return map_ ? map_->size() : 0; }
  friend bool operator==(const Properties& a, const Properties& b) { return a.map_ == b.map_; }

 protected:
  std::optional<StringMap> map_;
};

// The sealed property map of brokers and database credentials. Stored as a sealed record through
// the process-wide codec; an absent map is stored as a sealed "{}".
class EncryptedProperties : public Properties {
 public:
  using Properties::Properties;
  Result<sql::Param> Value() const;
  // NULL gives an empty map; on failure the map keeps its previous content.
  Status Scan(const sql::Value& v);
};

// A JSON object of texts: absent is NULL, present is its JSON text as bytes.
class JSONMap : public Properties {
 public:
  using Properties::Properties;
  sql::Param Value() const;
  // NULL gives an absent map; bytes or text are read as JSON; other kinds fail with
  // "unsupported type: %T".
  Status Scan(const sql::Value& v);
};

// Audit arguments: absent is stored as "{}", NULL and the empty text read as an empty map.
class ActionArgs : public Properties {
 public:
  using Properties::Properties;
  sql::Param Value() const;
  Status Scan(const sql::Value& v);
};

// Broker warnings, by topic: absent is NULL, present is its JSON text as bytes.
class WarningsMap {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;
  WarningsMap() = default;
  WarningsMap(Map m) : map_(std::move(m)) {}  // NOLINT(google-explicit-constructor)

  bool Absent() const { return !map_.has_value(); }
  bool Empty() const { return !map_ || map_->empty(); }
  const Map& Get() const;
  friend bool operator==(const WarningsMap& a, const WarningsMap& b) { return a.map_ == b.map_; }

  sql::Param Value() const;
  Status Scan(const sql::Value& v);

 private:
  std::optional<Map> map_;
};

// The process-wide codec of EncryptedProperties, installed by start-up before any repository is
// used. Until then Value and Scan fail with "... codec is not configured".
void SetEncryptedPropertiesCodec(std::shared_ptr<const SealedCodec> codec);
std::shared_ptr<const SealedCodec> EncryptedPropertiesCodec();

}  // namespace vorn::core::model
