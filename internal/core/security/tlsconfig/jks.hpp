// A reader of Java KeyStore (JKS) files: trusted-certificate entries and private-key entries
// protected by the JKS key protector, with the store's integrity digest checked against its
// password. Passwords are texts (UTF-8) and take part as UTF-16 code units, as in the format.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::core::tlsconfig {

// Bytes that hold a secret; overwritten with zeros when destroyed.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes other) noexcept;
  ~SecretBytes();

  const std::string& str() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string bytes_;
};

// Overwrites the text's bytes with zeros.
void ZeroBytes(std::string& s);

// The store's password as the format digests it: UTF-16 big-endian code units.
SecretBytes JKSPasswordBytes(std::string_view password);

class JKSKeyStore {
 public:
  struct PrivateKeyEntry {
    SecretBytes key_der;                 // PKCS#8 PrivateKeyInfo
    std::vector<std::string> chain_der;  // in stored order, leaf first
  };

  // Fails with "invalid magic number: not a JKS key store" when the data does not start with the
  // JKS magic number, "keystore was tampered with, or password was incorrect" when the integrity
  // digest does not match, and "damaged keystore: ..." for data that ends early or is malformed.
  static Result<JKSKeyStore> Load(std::string_view data, std::string_view password);

  // Sorted.
  std::vector<std::string> Aliases() const;
  bool IsTrustedCertificateEntry(const std::string& alias) const;
  bool IsPrivateKeyEntry(const std::string& alias) const;
  // The entry's DER certificate.
  Result<std::string> GetTrustedCertificateEntry(const std::string& alias) const;
  // The decrypted key and its chain; a wrong key password fails with "cannot recover key".
  Result<PrivateKeyEntry> GetPrivateKeyEntry(const std::string& alias,
                                             std::string_view key_password) const;

 private:
  struct Entry {
    int tag = 0;                         // 1 private key, 2 trusted certificate
    std::string protected_key;           // tag 1: EncryptedPrivateKeyInfo DER
    std::vector<std::string> certs_der;  // tag 1: the chain; tag 2: one certificate
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace vorn::core::tlsconfig
