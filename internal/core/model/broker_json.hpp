// JSON reading and writing of the broker records: the management records (one per kind, chosen by
// the body's "type" member through BrokerDTOWrapper), their nested settings and the typed models.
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

namespace vorn::core::model {

#define VORN_BROKER_JSON(Type)                                                \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx); \
  Status ToJson(json::Writer& w, const Type& v)

VORN_BROKER_JSON(KafkaSecurityProperties);
VORN_BROKER_JSON(KafkaComponentSecurityConfig);
VORN_BROKER_JSON(KafkaHeaderProperty);
VORN_BROKER_JSON(KafkaConnectProperties);
VORN_BROKER_JSON(KafkaSchemaRegistryProperties);
VORN_BROKER_JSON(KsqlDbProperties);
VORN_BROKER_JSON(KafkaAdditionalProperty);
VORN_BROKER_JSON(CertsProperties);
VORN_BROKER_JSON(SecurityProperties);
VORN_BROKER_JSON(EtcdCertsProperties);
VORN_BROKER_JSON(EtcdSecurityProperties);

VORN_BROKER_JSON(KafkaBrokerDTO);
VORN_BROKER_JSON(RabbitBrokerDTO);
VORN_BROKER_JSON(ArtemisBrokerDTO);
VORN_BROKER_JSON(NatsBrokerDTO);
VORN_BROKER_JSON(RedisBrokerDTO);
VORN_BROKER_JSON(TarantoolBrokerDTO);
VORN_BROKER_JSON(EtcdBrokerDTO);

VORN_BROKER_JSON(KafkaBroker);
VORN_BROKER_JSON(RabbitBroker);
VORN_BROKER_JSON(ArtemisBroker);
VORN_BROKER_JSON(NatsBroker);
VORN_BROKER_JSON(RedisBroker);
VORN_BROKER_JSON(TarantoolBroker);
VORN_BROKER_JSON(EtcdBroker);

#undef VORN_BROKER_JSON

// One management record of any kind.
struct BrokerDTOWrapper {
  std::shared_ptr<BrokerDTOInterface> broker;

  // Reads the member "type" first ("failed to unmarshal broker type: %w"; a text that is none of
  // the seven kinds, the empty text included, gives "unknown broker type: %s"), then the whole
  // object into the record of that kind ("failed to unmarshal %s broker: %w"). A text that is not
  // JSON fails with the reader's error. On failure the wrapper keeps its previous record.
  Status UnmarshalJSON(std::string_view data);
};

// Writes the record it holds as that record's own JSON; an empty wrapper writes null.
Status ToJson(json::Writer& w, const BrokerDTOWrapper& v);

// The record of the body's kind, as BrokerDTOWrapper reads it.
Result<std::unique_ptr<BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view data);

// The JSON text of a management record of any of the seven kinds; another type fails with
// "unsupported broker type: %T".
Result<std::string> MarshalBrokerDTO(const BrokerDTOInterface& dto);

// The name of a value's dynamic type, as error texts quote it ("*model.KafkaBrokerDTO").
std::string DynamicTypeName(const BrokerDTOInterface& dto);

}  // namespace vorn::core::model
