// The spaces of a Tarantool server (list with counts, formats and indexes; one space; create with
// a primary index; drop) and their tuples (read converted or raw with a search, insert, delete by
// an index key). Every remote step is one Lua text whose names and values are quoted or passed
// as escaped JSON (lua.hpp).
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/client/value.hpp"
#include "pkg/models/tarantool.gen.hpp"

namespace vorn::tarantool {

// A template's "%s" and "%d" placeholders filled in order (the templates hold no other "%").
std::string FillTemplate(std::string_view tmpl, std::initializer_list<std::string> args);

class SpaceService {
 public:
  explicit SpaceService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

  Result<std::vector<models::TarantoolSpaceDto>> GetSpaces(
      std::stop_token stop, std::string_view broker, const std::optional<std::string>& search);
  Result<models::TarantoolSpaceDto> GetSpace(std::stop_token stop, std::string_view broker,
                                             std::string_view space);
  Result<models::TarantoolSpaceDto> CreateSpace(std::stop_token stop, std::string_view broker,
                                                std::string_view space,
                                                const models::TarantoolCreateSpaceRequestDto& req);
  Status DeleteSpace(std::stop_token stop, std::string_view broker, std::string_view space);

 private:
  std::shared_ptr<BrokerService> brokers_;
};

class TupleService {
 public:
  TupleService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<SpaceService> spaces)
      : brokers_(std::move(brokers)), spaces_(std::move(spaces)) {}

  Result<std::vector<models::TarantoolTupleDto>> GetTuples(
      std::stop_token stop, std::string_view broker, std::string_view space,
      const std::optional<std::string>& search);
  Result<std::vector<Value::Array>> GetRawTuples(std::stop_token stop, std::string_view broker,
                                                 std::string_view space,
                                                 const std::optional<std::string>& search);
  Result<models::TarantoolTupleDto> InsertTuple(std::stop_token stop, std::string_view broker,
                                                std::string_view space, const Value& values);
  // `key`: one value for a one-part key, a list for a key of several parts; nullopt when absent.
  Status DeleteTuple(std::stop_token stop, std::string_view broker, std::string_view space,
                     std::string_view index, const std::optional<Value>& key);

 private:
  // Every tuple of the space; with `binary`, for each whether a string of it is not UTF-8 (the
  // server tells, since the tuples come as JSON text).
  Result<std::vector<Value::Array>> ReadAll(std::stop_token stop, std::string_view broker,
                                            std::string_view space,
                                            std::vector<bool>* binary = nullptr);
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<SpaceService> spaces_;
};

// A tuple for display: one value map per position and the named fields' texts.
models::TarantoolTupleDto ConvertTupleToDto(const Value::Array& tuple,
                                            const std::vector<models::TarantoolFieldDef>& defs);
bool TupleMatchesSearch(const models::TarantoolTupleDto& t, std::string_view search);
bool RawTupleMatchesSearch(const Value::Array& t, std::string_view search);

// The API's JSON form of a value (a non-finite number, which JSON cannot hold, as null).
json::Value JsonOf(const Value& v);

}  // namespace vorn::tarantool
