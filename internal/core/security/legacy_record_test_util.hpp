// Test support: sealed records in the older form, made with the cipher library directly.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

#include "internal/core/security/encryption.hpp"

namespace vorn::core::security {

// A record as older files hold it: the content sealed under a bare data key kept in "key".
// Sealed here with the cipher library directly, independent of the service.
inline std::string LegacyRecord(const std::string& data_key, const std::string& plaintext) {
  std::string iv(16, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
  const EVP_CIPHER* cipher = data_key.size() == 16   ? EVP_aes_128_gcm()
                             : data_key.size() == 24 ? EVP_aes_192_gcm()
                                                     : EVP_aes_256_gcm();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plaintext.size() + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(data_key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(ctx, o + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + plaintext.size());
  EVP_CIPHER_CTX_free(ctx);
  return WritePayload({Base64Encode(out), Base64Encode(data_key), Base64Encode(iv)});
}

}  // namespace vorn::core::security
