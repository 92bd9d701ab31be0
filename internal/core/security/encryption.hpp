// Sealing of stored property maps: AES-256-GCM under a fresh data key per value, the data key
// wrapped under the master key, the sealed record kept as a small JSON object of base64 texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/model/sealed_codec.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/string_maps.hpp"

namespace vorn::core::security {

// The cause when a wrapped data key does not open under the master key (another master key).
inline const Error kErrDataKeyUnwrap =
    Error::Sentinel("unwrap data key: cipher: message authentication failed");

// The sealed record: base64 of the GCM output (ciphertext and tag), of the wrapped data key (or,
// in records of older files, the bare data key) and of the 16-byte nonce.
struct EncryptionPayload {
  std::string content;
  std::string key;
  std::string iv;
};

// {"content":"…","key":"…","iv":"…"}
std::string WritePayload(const EncryptionPayload& p);

class EncryptionService {
 public:
  virtual ~EncryptionService() = default;
  // `payload` may be null ("encryption payload is nil").
  virtual Result<std::string> Decrypt(const EncryptionPayload* payload) const = 0;
  virtual Result<EncryptionPayload> Encrypt(std::string_view content) const = 0;
};

class AESGCMEncryptionService final : public EncryptionService {
 public:
  static constexpr size_t kMasterKeySize = 32;
  // Fills the buffer with random bytes; the default is the cryptographic source.
  using RandomSource = std::function<Status(uint8_t* out, size_t n)>;

  // The master key must be 32 bytes.
  static Result<std::shared_ptr<AESGCMEncryptionService>> Create(std::string master_key,
                                                                 RandomSource random = nullptr);
  ~AESGCMEncryptionService() override;
  AESGCMEncryptionService(const AESGCMEncryptionService&) = delete;
  AESGCMEncryptionService& operator=(const AESGCMEncryptionService&) = delete;

  Result<std::string> Decrypt(const EncryptionPayload* payload) const override;
  Result<EncryptionPayload> Encrypt(std::string_view content) const override;

 private:
  AESGCMEncryptionService(std::string master_key, RandomSource random);
  std::string master_key_;
  RandomSource random_;
};

// Joins JSON text and the cipher service: values are written as JSON, sealed, and the sealed
// record written as JSON; reading goes the other way.
class EncryptedJSONCodec final : public model::SealedCodec {
 public:
  explicit EncryptedJSONCodec(std::shared_ptr<const EncryptionService> encryption)
      : encryption_(std::move(encryption)) {}

  Result<std::string> Encode(std::string_view value_json) const override;
  Result<std::optional<std::string>> Decode(std::string_view raw) const override;
  Result<std::string> EncodeStringMap(const json::StringMap& m) const override;
  Status DecodeStringMap(std::string_view raw, json::StringMap* out) const override;

 private:
  std::shared_ptr<const EncryptionService> encryption_;
};

// Base64 with the standard alphabet and "=" padding.
std::string Base64Encode(std::string_view bytes);
// Fails with "illegal base64 data at input byte N"; line breaks are skipped.
Result<std::string> Base64Decode(std::string_view text);

// What a stored sealed record's "key" holds, told by its decoded length.
enum class KeyForm { kWrapped, kBare, kInvalid };
KeyForm KeyFormOf(const EncryptionPayload& p);

}  // namespace vorn::core::security
