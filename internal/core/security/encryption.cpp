/*
 * Encrypts text under a fresh data key per call and stores that key beside it, itself encrypted
 * with the service's master key. Encrypt seals the content, then the data key, and puts the parts
 * in Base64 into an EncryptionPayload; Decrypt goes back the same way, key first.
 * EncryptedJSONCodec turns payloads into JSON text and back and leaves the cryptography to the
 * service. Seal and Open do the AES-GCM work on a context prepared by Begin, with the cipher
 * chosen by NewGCM. The methods shown change no member after construction.
 */
#include "internal/core/security/encryption.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

#include "internal/platform/json/json_text.hpp"

namespace vorn::core::security {
namespace {

constexpr size_t kDataKeySize = 32;
constexpr size_t kNonceSize = 16;
constexpr size_t kTagSize = 16;
// 16 + 32 + 16 = 64 bytes, laid out as nonce, encrypted data key, tag. No AES key has this length,
// so Decrypt and KeyFormOf can tell a wrapped key by its size alone.
constexpr size_t kWrappedKeySize = kNonceSize + kDataKeySize + kTagSize;  // 64

// Indexed by a 6-bit value. Base64Value is the inverse and has to keep the same order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Status SystemRandom(uint8_t* out, size_t n) {
  // RAND_bytes takes an int, so larger sizes are refused before the cast, and only a return of 1
  // means the buffer was filled.
  if (n > static_cast<size_t>(INT_MAX) || RAND_bytes(out, static_cast<int>(n)) != 1) {
    return Failf("random source failed (openssl error {})", ERR_get_error());
  }
  return {};
}

// A wiped buffer for key material.
struct Secret {
  std::string bytes;
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // be freed. It covers the bytes the string holds at this point, so do not shrink or reassign it
  // earlier.
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// AES in GCM mode with a 16-byte nonce for a 16-, 24- or 32-byte key.
struct Gcm {
  const EVP_CIPHER* cipher = nullptr;
  // Only a view: the owner of the key bytes must outlive this object and each Begin made with it.
  std::string_view key;
};

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// The key length alone selects AES-128, AES-192 or AES-256; any other length, zero included, is an
// error.
Result<Gcm> NewGCM(std::string_view key) {
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16:
      cipher = EVP_aes_128_gcm();
      break;
    case 24:
      cipher = EVP_aes_192_gcm();
      break;
    case 32:
      cipher = EVP_aes_256_gcm();
      break;
    default:
      return FailWrap("create AES cipher",
                      Error(fmt::format("crypto/aes: invalid key size {}", key.size())));
  }
  if (cipher == nullptr) return FailWrap("create GCM cipher", Error("cipher unavailable"));
  return Gcm{cipher, key};
}

// Gives a context ready for data in the chosen direction. It does not check the nonce length:
// Encrypt passes 16 bytes, and Open checks what it is given.
Result<Ctx> Begin(const Gcm& gcm, std::string_view nonce, bool encrypt) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return FailWrap("create GCM cipher", Error("out of memory"));
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  const auto* key = reinterpret_cast<const unsigned char*>(gcm.key.data());
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  // The order is fixed by OpenSSL: the cipher first, then the nonce length, then key and nonce.
  // GCM expects 12 bytes unless told otherwise, so giving the nonce earlier would use only part of
  // the 16. The null cipher in the last call keeps the one already set.
  if (init(ctx.get(), gcm.cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, key, iv) != 1) {
    return FailWrap("create GCM cipher", Error("cipher setup failed"));
  }
  return ctx;
}

// Ciphertext followed by the 16-byte tag.
Result<std::string> Seal(const Gcm& gcm, std::string_view nonce, std::string_view plaintext) {
  VORN_ASSIGN_OR_RETURN(Ctx ctx, Begin(gcm, nonce, true));
  // GCM ciphertext is as long as the plaintext, so 32 bytes in give 48 out, the last 16 being the
  // tag.
  std::string out(plaintext.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, fin = 0;
  // The tag exists only after the final step, so it has to be fetched last.
  if (EVP_EncryptUpdate(ctx.get(), o, &len,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + plaintext.size()) != 1) {
    return Fail("cipher: sealing failed");
  }
  return out;
}

// Reverses Seal: splits off the last 16 bytes as the tag and returns the plaintext only if the tag
// matches. Altered data, a wrong key and a wrong nonce all give the same error.
Result<std::string> Open(const Gcm& gcm, std::string_view nonce, std::string_view sealed) {
  if (nonce.size() != kNonceSize) return Failf("cipher: incorrect nonce length {}", nonce.size());
  // Also keeps the subtraction below from wrapping around.
  if (sealed.size() < kTagSize) return Fail("cipher: message authentication failed");
  VORN_ASSIGN_OR_RETURN(Ctx ctx, Begin(gcm, nonce, false));
  size_t n = sealed.size() - kTagSize;
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, fin = 0;
  std::array<unsigned char, kTagSize> tag{};
  std::copy(sealed.begin() + static_cast<ptrdiff_t>(n), sealed.end(), tag.begin());
  // The expected tag must be set before the final step, which is where it is compared.
  if (EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + len, &fin) != 1) {
    // The update step has already written decrypted bytes here, before the tag was checked, so
    // they are wiped and not returned.
    OPENSSL_cleanse(out.data(), out.size());
    return Fail("cipher: message authentication failed");
  }
  return out;
}

// Gives -1 for any other character, "=" included; Base64Decode handles padding before it calls
// this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 64 bytes give 66 / 3 * 4 = 88.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Through unsigned char, since a negative char would spread its sign bits over the whole group.
  auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One byte left over gives two symbols and two pads: "M" is 77, v >> 18 is 19 (T), the next six
  // bits are 16 (Q), so "TQ==".
  if (bytes.size() - i == 1) {
    uint32_t v = b(i) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// Strict about padding and foreign characters but skips CR and LF anywhere. Errors name a byte
// position in the text as given, line breaks counted. Empty text decodes to no bytes.
Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::array<int, 4> quad{};
  // Where each symbol of the current group stood, for the error about a group cut short.
  std::array<size_t, 4> at{};
  size_t n = 0;
  bool ended = false;
  auto illegal = [](size_t pos) { return Failf("illegal base64 data at input byte {}", pos); };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    // Padding ends the data; only line breaks may follow it.
    if (ended) return illegal(i);
    if (c == '=') {
      // Padding completes a group of two or three symbols.
      if (n < 2) return illegal(i);
      // Two symbols need two pads and three need one. Line breaks may stand between the pads,
      // hence the scan with its own index.
      size_t need = 4 - n;
      size_t j = i;
      size_t seen = 0;
      while (j < text.size() && seen < need) {
        if (text[j] == '\r' || text[j] == '\n') {
          ++j;
          continue;
        }
        if (text[j] != '=') return illegal(j);
        ++seen;
        ++j;
      }
      if (seen < need) return illegal(text.size());
      // For "TQ==" this is 19 << 18 | 16 << 12, whose top byte is 77, "M". Two symbols carry one
      // byte and three carry two.
      uint32_t v = (quad[0] << 18) | (quad[1] << 12) | (n == 3 ? quad[2] << 6 : 0);
      out.push_back(static_cast<char>(v >> 16));
      if (n == 3) out.push_back(static_cast<char>((v >> 8) & 0xff));
      n = 0;
      ended = true;
      // The loop's own increment then moves to the first character after the padding.
      i = j - 1;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0) return illegal(i);
    at[n] = i;
    quad[n++] = v;
    if (n == 4) {
      uint32_t w = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out.push_back(static_cast<char>(w >> 16));
      out.push_back(static_cast<char>((w >> 8) & 0xff));
      out.push_back(static_cast<char>(w & 0xff));
      n = 0;
    }
  }
  // "QUJDRA" fails at byte 4, where its unfinished group starts.
  if (n != 0) return illegal(at[0]);  // a group cut short without padding
  return out;
}

std::string WritePayload(const EncryptionPayload& p) {
  std::string out = "{\"content\":";
  json::AppendQuoted(out, p.content);
  out += ",\"key\":";
  json::AppendQuoted(out, p.key);
  out += ",\"iv\":";
  json::AppendQuoted(out, p.iv);
  out += "}";
  return out;
}

// Judges by the decoded length alone and tries no decryption, so a wrapped result does not say
// that the master key opens it.
KeyForm KeyFormOf(const EncryptionPayload& p) {
  auto key = Base64Decode(p.key);
  if (!key) return KeyForm::kInvalid;
  switch (key->size()) {
    case kWrappedKeySize:
      return KeyForm::kWrapped;
    case 16:
    case 24:
    case 32:
      return KeyForm::kBare;
    default:
      return KeyForm::kInvalid;
  }
}

// AESGCMEncryptionService -------------------------------------------------------------------------

Result<std::shared_ptr<AESGCMEncryptionService>> AESGCMEncryptionService::Create(
    std::string master_key, RandomSource random) {
  // The length is checked here, so the service's use of the master key in NewGCM does not meet a
  // bad size. A refused key is wiped before the error is returned.
  if (master_key.size() != kMasterKeySize) {
    size_t n = master_key.size();
    OPENSSL_cleanse(master_key.data(), master_key.size());
    return Failf("master key must be {} bytes, not {}", kMasterKeySize, n);
  }
  return std::shared_ptr<AESGCMEncryptionService>(
      new AESGCMEncryptionService(std::move(master_key), std::move(random)));
}

// An empty random source selects SystemRandom.
AESGCMEncryptionService::AESGCMEncryptionService(std::string master_key, RandomSource random)
    : master_key_(std::move(master_key)),
      random_(random ? std::move(random) : RandomSource(SystemRandom)) {}

AESGCMEncryptionService::~AESGCMEncryptionService() {
  OPENSSL_cleanse(master_key_.data(), master_key_.size());
}

// Draws from the random source three times, in this order: 32 bytes for the data key, 16 for the
// content nonce, 16 for the wrapping nonce. A source with prepared bytes depends on that order.
Result<EncryptionPayload> AESGCMEncryptionService::Encrypt(std::string_view content) const {
  Secret data_key{std::string(kDataKeySize, '\0')};
  if (auto st = random_(reinterpret_cast<uint8_t*>(data_key.bytes.data()), kDataKeySize); !st) {
    return FailWrap("generate encryption key", st.error());
  }
  std::string nonce(kNonceSize, '\0');
  if (auto st = random_(reinterpret_cast<uint8_t*>(nonce.data()), kNonceSize); !st) {
    return FailWrap("generate encryption iv", st.error());
  }
  VORN_ASSIGN_OR_RETURN(Gcm content_gcm, NewGCM(data_key.bytes));
  VORN_ASSIGN_OR_RETURN(std::string sealed, Seal(content_gcm, nonce, content));

  // A separate nonce for the data key. It is stored in front of the wrapped key, while the
  // content's nonce goes into iv.
  std::string wrap_nonce(kNonceSize, '\0');
  if (auto st = random_(reinterpret_cast<uint8_t*>(wrap_nonce.data()), kNonceSize); !st) {
    return FailWrap("generate encryption iv", st.error());
  }
  VORN_ASSIGN_OR_RETURN(Gcm master_gcm, NewGCM(master_key_));
  VORN_ASSIGN_OR_RETURN(std::string wrapped, Seal(master_gcm, wrap_nonce, data_key.bytes));
  return EncryptionPayload{Base64Encode(sealed), Base64Encode(wrap_nonce + wrapped),
                           Base64Encode(nonce)};
}

Result<std::string> AESGCMEncryptionService::Decrypt(const EncryptionPayload* payload) const {
  if (payload == nullptr) return Fail("encryption payload is nil");
  // All three fields are decoded before any decryption, so malformed Base64 is reported under the
  // name of its field.
  auto key = Base64Decode(payload->key);
  if (!key) return FailWrap("decode encryption key", key.error());
  Secret stored_key{std::move(*key)};
  auto iv = Base64Decode(payload->iv);
  if (!iv) return FailWrap("decode encryption iv", iv.error());
  auto content = Base64Decode(payload->content);
  if (!content) return FailWrap("decode encrypted content", content.error());

  Secret data_key;
  // 64 bytes are a wrapped key and are opened with the master key. Any other length is taken as
  // the data key itself, and NewGCM refuses it unless it is 16, 24 or 32.
  if (stored_key.bytes.size() == kWrappedKeySize) {
    std::string_view all(stored_key.bytes);
    VORN_ASSIGN_OR_RETURN(Gcm master_gcm, NewGCM(master_key_));
    auto opened = Open(master_gcm, all.substr(0, kNonceSize), all.substr(kNonceSize));
    // A fixed error replaces the one from Open, so a data key that does not open can be told from
    // content that does not.
    if (!opened) return FailWrap("decode encryption key", kErrDataKeyUnwrap);
    data_key.bytes = std::move(*opened);
  } else {
    data_key.bytes = stored_key.bytes;
  }
  VORN_ASSIGN_OR_RETURN(Gcm gcm, NewGCM(data_key.bytes));
  auto plain = Open(gcm, *iv, *content);
  if (!plain) return FailWrap("decrypt content", plain.error());
  return std::move(*plain);
}

// EncryptedJSONCodec ------------------------------------------------------------------------------

Result<std::string> EncryptedJSONCodec::Encode(std::string_view value_json) const {
  auto payload = encryption_->Encrypt(value_json);
  if (!payload) return FailWrap("encrypt json value", payload.error());
  return WritePayload(*payload);
}

Result<std::optional<std::string>> EncryptedJSONCodec::Decode(std::string_view raw) const {
  // An empty stored value means no value, which is not an error.
  if (raw.empty()) return std::optional<std::string>();
  auto members = json::ReadStringMembers(raw, {"content", "key", "iv"});
  if (!members) return FailWrap("unmarshal encryption payload", members.error());
  EncryptionPayload payload;
  // A member that is missing leaves its field as constructed, and Decrypt decides what that means.
  if (auto it = members->find("content"); it != members->end()) payload.content = it->second;
  if (auto it = members->find("key"); it != members->end()) payload.key = it->second;
  if (auto it = members->find("iv"); it != members->end()) payload.iv = it->second;
  auto plain = encryption_->Decrypt(&payload);
  if (!plain) return FailWrap("decrypt json value", plain.error());
  return std::optional<std::string>(std::move(*plain));
}

Result<std::string> EncryptedJSONCodec::EncodeStringMap(const json::StringMap& m) const {
  return Encode(json::WriteStringMap(m));
}

// Merges into the map: keys read here replace equal ones and other entries stay. On an error or
// when there is no value the map is left as it was, because parsing is finished before the first
// write.
Status EncryptedJSONCodec::DecodeStringMap(std::string_view raw, json::StringMap* out) const {
  VORN_ASSIGN_OR_RETURN(std::optional<std::string> plain, Decode(raw));
  if (!plain) return {};
  Secret wipe{std::move(*plain)};
  auto m = json::ReadStringMap(wipe.bytes);
  if (!m) return FailWrap("unmarshal decrypted json value", m.error());
  if (m->has_value()) {
    for (auto& [k, v] : **m) (*out)[k] = std::move(v);
  }
  return {};
}

}  // namespace vorn::core::security
