// Sealed property records are read from the database file, which anything with the user's rights
// can change: a damaged record fails to open, it never breaks the reader.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/core/security/encryption.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::core::security;
  static const auto service = [] {
    auto s = AESGCMEncryptionService::Create(std::string(AESGCMEncryptionService::kMasterKeySize, 'k'));
    FUZZ_CHECK(s);
    return *s;
  }();
  static const EncryptedJSONCodec codec(service);
  std::string_view text = vorn::fuzz::Text(data, size);

  auto round = Base64Decode(Base64Encode(text));
  FUZZ_CHECK(round && *round == text);
  if (auto bytes = Base64Decode(text)) {
    auto again = Base64Decode(Base64Encode(*bytes));
    FUZZ_CHECK(again && *again == *bytes);
  }

  (void)codec.Decode(text);
  vorn::json::StringMap m;
  (void)codec.DecodeStringMap(text, &m);
  return 0;
}
