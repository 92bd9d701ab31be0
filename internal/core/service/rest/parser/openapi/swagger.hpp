// Swagger 2.0 documents read as the OpenAPI 3 documents they describe, so that one import reads
// both.
#pragma once

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::core::rest::parser {

// The OpenAPI 3 form of a Swagger 2.0 document: "schemes", "host" and "basePath" make the one
// server (the first scheme, "https" without one; a relative server without a host), "definitions"
// and "parameters" go under "components" with their references, a "body" parameter becomes the
// request body under the media type the operation consumes (JSON without one), "formData"
// parameters a form body's properties (a multipart one when the operation consumes it or a
// parameter is a file), and the other parameters keep their type, format, enumeration, default
// and "x-example" as a schema and an example. Errors begin "openapi: ".
Result<json::Value> FromSwagger2(const json::Value& root);

}  // namespace vorn::core::rest::parser
