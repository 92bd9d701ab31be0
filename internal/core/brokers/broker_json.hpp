// JSON reading and writing of the management records of every kind: the record of the body's
// "type" member (through BrokerDTOWrapper), read and written by its kind (the kind's json.hpp in
// internal/core/brokers/<kind>, found through the list of kinds).
//
// Reading follows the JSON layer's rules: members matched by name (exactly, else ignoring letter
// case), unknown members dropped, null leaving a field as it was, the first value of a wrong kind
// reported once decoding ends. Writing puts the members in declared order and leaves out the
// empty ones the records mark so.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/model/broker_models.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::brokers {

// One management record of any kind.
struct BrokerDTOWrapper {
  std::shared_ptr<model::BrokerDTOInterface> broker;

  // Reads the member "type" first ("failed to unmarshal broker type: %w"; a text that is none of
  // the kinds, the empty text included, gives "unknown broker type: %s"), then the whole
  // object into the record of that kind ("failed to unmarshal %s broker: %w"). A text that is not
  // JSON fails with the reader's error. On failure the wrapper keeps its previous record.
  Status UnmarshalJSON(std::string_view data);
};

// Writes the record it holds as that record's own JSON; an empty wrapper writes null.
Status ToJson(json::Writer& w, const BrokerDTOWrapper& v);

// The record of the body's kind, as BrokerDTOWrapper reads it.
Result<std::unique_ptr<model::BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view data);

// The JSON text of a management record of any of the kinds; another type fails with
// "unsupported broker type: %T".
Result<std::string> MarshalBrokerDTO(const model::BrokerDTOInterface& dto);

// The name of a value's dynamic type, as error texts quote it ("*kafka.KafkaBrokerDTO": the
// innermost namespace and the type).
std::string DynamicTypeName(const model::BrokerDTOInterface& dto);

}  // namespace vorn::core::brokers
