#include "internal/core/security/tlsconfig/jks.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

#include "internal/platform/base/utf8.hpp"

namespace vorn::core::tlsconfig {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  ZeroBytes(other.bytes_);
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes other) noexcept {
  ZeroBytes(bytes_);
  bytes_.swap(other.bytes_);
  return *this;
}

SecretBytes::~SecretBytes() { ZeroBytes(bytes_); }

void ZeroBytes(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

SecretBytes JKSPasswordBytes(std::string_view password) {
  std::string out;
  out.reserve(password.size() * 2);
  auto unit = [&](uint32_t u) {
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  while (!password.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(password, &cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    password.remove_prefix(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return SecretBytes(std::move(out));
}

namespace {

constexpr uint32_t kMagic = 0xFEEDFEED;
constexpr size_t kDigestLen = 20;
constexpr std::string_view kWhitener = "Mighty Aphrodite";
constexpr const char* kKeyProtectorOID = "1.3.6.1.4.1.42.2.17.1.1";

Error Damaged(std::string_view what) { return Error(fmt::format("damaged keystore: {}", what)); }

// Big-endian reading of the store's fields, bounded by the data.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}

  Result<uint32_t> U32() {
    VORN_ASSIGN_OR_RETURN(std::string_view b, Take(4));
    return (uint32_t(uint8_t(b[0])) << 24) | (uint32_t(uint8_t(b[1])) << 16) |
           (uint32_t(uint8_t(b[2])) << 8) | uint32_t(uint8_t(b[3]));
  }
  Status Skip(size_t n) {
    return Take(n).map([](std::string_view) {});
  }
  // A text as Java's writeUTF writes it: a 16-bit length and modified UTF-8.
  Result<std::string> UTF() {
    VORN_ASSIGN_OR_RETURN(std::string_view len, Take(2));
    size_t n = (size_t(uint8_t(len[0])) << 8) | size_t(uint8_t(len[1]));
    VORN_ASSIGN_OR_RETURN(std::string_view text, Take(n));
    return std::string(text);
  }
  // A 32-bit length and that many bytes.
  Result<std::string> Bytes() {
    VORN_ASSIGN_OR_RETURN(uint32_t n, U32());
    VORN_ASSIGN_OR_RETURN(std::string_view b, Take(n));
    return std::string(b);
  }
  Result<std::string_view> Take(size_t n) {
    if (data_.size() - pos_ < n) return Fail(Damaged("unexpected end of data"));
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

struct MdDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-1 over the parts, in order.
std::string Sha1(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  for (std::string_view p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
  EVP_DigestFinal_ex(ctx.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// A certificate as the format writes it: its type (from version 2 on) and its encoding.
Result<std::string> ReadCertificate(Cursor& c, uint32_t version) {
  if (version == 2) {
    VORN_ASSIGN_OR_RETURN(std::string type, c.UTF());
    if (type != "X.509") return Failf("unsupported certificate type {}", Quote(type));
  }
  return c.Bytes();
}

struct X509SigDeleter {
  void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};

}  // namespace

Result<JKSKeyStore> JKSKeyStore::Load(std::string_view data, std::string_view password) {
  Cursor c(data);
  auto magic = c.U32();
  if (!magic || *magic != kMagic) return Fail("invalid magic number: not a JKS key store");
  VORN_ASSIGN_OR_RETURN(uint32_t version, c.U32());
  if (version != 1 && version != 2) return Failf("unsupported keystore version {}", version);
  VORN_ASSIGN_OR_RETURN(uint32_t count, c.U32());

  JKSKeyStore store;
  for (uint32_t i = 0; i < count; ++i) {
    VORN_ASSIGN_OR_RETURN(uint32_t tag, c.U32());
    VORN_ASSIGN_OR_RETURN(std::string alias, c.UTF());
    VORN_TRY(c.Skip(8));  // creation date
    Entry e;
    e.tag = static_cast<int>(tag);
    if (tag == 1) {
      VORN_ASSIGN_OR_RETURN(e.protected_key, c.Bytes());
      VORN_ASSIGN_OR_RETURN(uint32_t chain, c.U32());
      for (uint32_t k = 0; k < chain; ++k) {
        VORN_ASSIGN_OR_RETURN(std::string cert, ReadCertificate(c, version));
        e.certs_der.push_back(std::move(cert));
      }
    } else if (tag == 2) {
      VORN_ASSIGN_OR_RETURN(std::string cert, ReadCertificate(c, version));
      e.certs_der.push_back(std::move(cert));
    } else {
      return Fail(Damaged(fmt::format("unknown entry tag {}", tag)));
    }
    store.entries_[std::move(alias)] = std::move(e);
  }

  size_t signed_len = c.pos();
  VORN_ASSIGN_OR_RETURN(std::string_view digest, c.Take(kDigestLen));
  SecretBytes pw = JKSPasswordBytes(password);
  std::string expected = Sha1({pw.str(), kWhitener, data.substr(0, signed_len)});
  if (CRYPTO_memcmp(expected.data(), digest.data(), kDigestLen) != 0) {
    return Fail("keystore was tampered with, or password was incorrect");
  }
  return store;
}

std::vector<std::string> JKSKeyStore::Aliases() const {
  std::vector<std::string> out;
  for (const auto& [alias, e] : entries_) out.push_back(alias);
  return out;
}

bool JKSKeyStore::IsTrustedCertificateEntry(const std::string& alias) const {
  auto it = entries_.find(alias);
  return it != entries_.end() && it->second.tag == 2;
}

bool JKSKeyStore::IsPrivateKeyEntry(const std::string& alias) const {
  auto it = entries_.find(alias);
  return it != entries_.end() && it->second.tag == 1;
}

Result<std::string> JKSKeyStore::GetTrustedCertificateEntry(const std::string& alias) const {
  if (!IsTrustedCertificateEntry(alias)) {
    return Failf("no trusted certificate entry {}", Quote(alias));
  }
  return entries_.at(alias).certs_der.front();
}

Result<JKSKeyStore::PrivateKeyEntry> JKSKeyStore::GetPrivateKeyEntry(
    const std::string& alias, std::string_view key_password) const {
  if (!IsPrivateKeyEntry(alias)) return Failf("no private key entry {}", Quote(alias));
  const Entry& e = entries_.at(alias);

  // An EncryptedPrivateKeyInfo of the key protector: salt, key XOR the key stream, check digest.
  const auto* p = reinterpret_cast<const unsigned char*>(e.protected_key.data());
  std::unique_ptr<X509_SIG, X509SigDeleter> sig(
      d2i_X509_SIG(nullptr, &p, static_cast<long>(e.protected_key.size())));
  if (!sig) return Fail(Damaged(fmt::format("unreadable protected key of {}", Quote(alias))));
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* octets = nullptr;
  X509_SIG_get0(sig.get(), &alg, &octets);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  char oid_text[128] = {0};
  OBJ_obj2txt(oid_text, sizeof(oid_text), oid, 1);
  if (std::string_view(oid_text) != kKeyProtectorOID) {
    return Failf("unsupported key protection algorithm {}", oid_text);
  }
  std::string_view blob(reinterpret_cast<const char*>(ASN1_STRING_get0_data(octets)),
                        static_cast<size_t>(ASN1_STRING_length(octets)));
  if (blob.size() < 2 * kDigestLen) return Fail(Damaged("protected key too short"));
  std::string_view salt = blob.substr(0, kDigestLen);
  std::string_view encrypted = blob.substr(kDigestLen, blob.size() - 2 * kDigestLen);
  std::string_view check = blob.substr(blob.size() - kDigestLen);

  SecretBytes pw = JKSPasswordBytes(key_password);
  std::string plain(encrypted.size(), '\0');
  std::string digest(salt);
  for (size_t off = 0; off < plain.size(); off += kDigestLen) {
    digest = Sha1({pw.str(), digest});
    for (size_t i = 0; i < kDigestLen && off + i < plain.size(); ++i) {
      plain[off + i] = static_cast<char>(encrypted[off + i] ^ digest[i]);
    }
  }
  ZeroBytes(digest);
  SecretBytes key(std::move(plain));
  std::string actual = Sha1({pw.str(), key.str()});
  if (CRYPTO_memcmp(actual.data(), check.data(), kDigestLen) != 0) {
    return Fail("cannot recover key: wrong key password or damaged entry");
  }
  PrivateKeyEntry out;
  out.key_der = std::move(key);
  out.chain_der = e.certs_der;
  return out;
}

}  // namespace vorn::core::tlsconfig
