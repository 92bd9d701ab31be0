// Which kind a schema is (Avro, JSON Schema or Protobuf) when the registry does not say, and the
// outline of the named types a schema declares. Pure computations: no network, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka::schemaregistry {

// The reported type trimmed when not empty; otherwise inferred from the schema ("JSON" for a
// top-level "type" of "object" or "array", "AVRO" for "record"), else "AVRO".
std::string ResolveSchemaTypeKind(std::string_view reported, std::string_view schema);
std::optional<std::string> InferSchemaTypeFromPayload(std::string_view schema);

// The outline for the type (upper-cased): "JSON" the JSON Schema outline, "PROTOBUF" the
// Protobuf one, anything else the Avro one. An empty or unreadable schema gives no objects.
std::vector<models::KafkaSrObject> ParseSchemaStructure(std::string_view schema,
                                                        std::string_view schema_type);

}  // namespace vorn::kafka::schemaregistry
