// What the stored records need of the sealing of values: the process-wide codec of sealed
// property maps and authorizations, installed by start-up (the cipher itself lives in
// core/security, which implements this interface).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/string_maps.hpp"

namespace vorn::core::model {

class SealedCodec {
 public:
  virtual ~SealedCodec() = default;
  // The sealed record of a value, given as its JSON text.
  virtual Result<std::string> Encode(std::string_view value_json) const = 0;
  // The JSON text of the sealed value; nothing when the stored text is empty.
  virtual Result<std::optional<std::string>> Decode(std::string_view raw) const = 0;
  virtual Result<std::string> EncodeStringMap(const json::StringMap& m) const = 0;
  // Fills `*out` from the stored text; an empty stored text leaves it untouched.
  virtual Status DecodeStringMap(std::string_view raw, json::StringMap* out) const = 0;
};

}  // namespace vorn::core::model
