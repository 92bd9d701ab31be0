/*
 * Runs the server's half of a SASL login, one client token per call. Next gives a PLAIN token to a
 * single check and moves SCRAM tokens through stage_: the first step stores the user, nonce, salt
 * and both opening messages, and the second recomputes the proof from exactly those values. An
 * object therefore serves one SCRAM exchange, with its tokens in order. Refusals come back as a
 * Step with failed set, not as exceptions.
 */
#include "tests/kafka_broker/sasl.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <optional>

#include <vector>

namespace vorn::testing::kafka {
namespace {

// Both sent to the client as "i=" and used in ScramFinal's key derivation; the two sides derive
// different keys if these ever differ.
constexpr int kIterations = 4096;

std::string Base64(const std::string& in) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: a 16-byte salt needs 24 + 1. The resize below drops the NUL.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Unbase64(const std::string& in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out(in.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is a multiple of three.
  // "TQ==" gives n = 3 and pad = 2, leaving the one real byte.
  size_t pad = 0;
  if (!in.empty() && in.back() == '=') ++pad;
  if (in.size() > 1 && in[in.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Hmac(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), buf, &len);
  return std::string(reinterpret_cast<char*>(buf), len);
}

std::string Hash(const EVP_MD* md, const std::string& data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(buf), len);
}

// The attribute `key` ("r", "s", ...) of a comma-separated SCRAM message.
std::optional<std::string> Attribute(const std::string& msg, char key) {
  size_t pos = 0;
  while (pos <= msg.size()) {
    size_t end = msg.find(',', pos);
    if (end == std::string::npos) end = msg.size();
    // Only commas separate attributes, so a value keeps any "=" of its own, such as Base64
    // padding. The first match wins, and "r=" yields an empty string rather than nullopt.
    if (end - pos >= 2 && msg[pos] == key && msg[pos + 1] == '=') return msg.substr(pos + 2, end - pos - 2);
    pos = end + 1;
  }
  return std::nullopt;
}

// SCRAM user names escape "," as "=2C" and "=" as "=3D".
std::optional<std::string> Unescape(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '=') {
      out.push_back(name[i]);
      continue;
    }
    if (name.compare(i, 3, "=2C") == 0) out.push_back(',');
    else if (name.compare(i, 3, "=3D") == 0) out.push_back('=');
    else return std::nullopt;
    // Skips the two digits, and the loop's ++i passes the "=": "a=2Cb" becomes "a,b". Any other
    // use of "=", including lower-case "=2c", refuses the whole name.
    i += 2;
  }
  return out;
}

}  // namespace

SaslServer::SaslServer(std::string mechanism, std::map<std::string, std::string> users)
    : mechanism_(std::move(mechanism)), users_(std::move(users)) {}

// Any mechanism other than "PLAIN" is handled as SCRAM. Once stage_ is 2, each further SCRAM token
// is refused.
SaslServer::Step SaslServer::Next(const std::string& token) {
  if (mechanism_ == "PLAIN") return Plain(token);
  if (stage_ == 0) return ScramFirst(token);
  if (stage_ == 1) return ScramFinal(token);
  return {.failed = true, .error = "unexpected SASL token"};
}

SaslServer::Step SaslServer::Plain(const std::string& token) {
  // authzid NUL authcid NUL password
  size_t a = token.find('\0');
  // A missing first NUL carries npos into b, so the one check below covers both separators. For
  // NUL "ann" NUL "pw", a is 0 and b is 4; the authzid before a is ignored.
  size_t b = a == std::string::npos ? a : token.find('\0', a + 1);
  if (b == std::string::npos) return {.failed = true, .error = "malformed PLAIN token"};
  std::string user = token.substr(a + 1, b - a - 1), password = token.substr(b + 1);
  auto it = users_.find(user);
  // The sizes are compared first because CRYPTO_memcmp reads password.size() bytes from both
  // buffers.
  if (it == users_.end() || it->second.size() != password.size() ||
      CRYPTO_memcmp(it->second.data(), password.data(), password.size()) != 0)
    return {.failed = true, .error = "Authentication failed: Invalid username or password"};
  user_ = user;
  return {.done = true};
}

SaslServer::Step SaslServer::ScramFirst(const std::string& token) {
  // gs2 header "n,," (no channel binding), then the bare message "n=user,r=nonce".
  if (token.rfind("n,", 0) != 0 && token.rfind("y,", 0) != 0)
    return {.failed = true, .error = "malformed SCRAM client-first message"};
  // Starting at 2 skips the comma after the flag and finds the one ending the authzid.
  // "n,,n=ann,r=abc" leaves "n=ann,r=abc", kept byte for byte because the proof covers it.
  size_t bare = token.find(',', 2);
  if (bare == std::string::npos) return {.failed = true, .error = "malformed SCRAM client-first message"};
  client_first_bare_ = token.substr(bare + 1);
  auto name = Attribute(client_first_bare_, 'n');
  auto nonce = Attribute(client_first_bare_, 'r');
  auto user = name ? Unescape(*name) : std::nullopt;
  if (!user || !nonce || nonce->empty())
    return {.failed = true, .error = "malformed SCRAM client-first message"};
  // Set before the client has proved anything, so user() names an authenticated user only after a
  // Step with done.
  user_ = *user;
  unsigned char rnd[18], salt[16];
  RAND_bytes(rnd, sizeof rnd);
  RAND_bytes(salt, sizeof salt);
  // 18 bytes encode to 24 characters without padding, and Base64 has no comma that could split the
  // "r=" attribute.
  nonce_ = *nonce + Base64(std::string(reinterpret_cast<char*>(rnd), sizeof rnd));
  salt_ = std::string(reinterpret_cast<char*>(salt), sizeof salt);
  server_first_ = "r=" + nonce_ + ",s=" + Base64(salt_) + ",i=" + std::to_string(kIterations);
  stage_ = 1;
  return {.response = server_first_};
}

SaslServer::Step SaslServer::ScramFinal(const std::string& token) {
  // Advanced before any check, so a failed proof cannot be retried on this object.
  stage_ = 2;
  const EVP_MD* md = mechanism_ == "SCRAM-SHA-512" ? EVP_sha512() : EVP_sha256();
  size_t proof_at = token.rfind(",p=");
  auto nonce = Attribute(token, 'r');
  // The client's nonce must end with the server's (librdkafka sends its own nonce before it).
  bool nonce_ok = nonce && nonce->size() >= nonce_.size() &&
                  nonce->compare(nonce->size() - nonce_.size(), nonce_.size(), nonce_) == 0;
  if (proof_at == std::string::npos || !nonce_ok)
    return {.failed = true, .error = "malformed SCRAM client-final message"};
  auto proof = Unbase64(token.substr(proof_at + 3));
  auto it = users_.find(user_);
  // An unknown user is refused only after the proof, like a wrong password.
  std::string password = it == users_.end() ? std::string() : it->second;
  // One digest long, 32 bytes for SHA-256 or 64 for SHA-512; this size is also the output length
  // asked of PBKDF2.
  std::string salted(static_cast<size_t>(EVP_MD_get_size(md)), '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt_.data()), static_cast<int>(salt_.size()),
                    kIterations, md, static_cast<int>(salted.size()),
                    reinterpret_cast<unsigned char*>(salted.data()));
  std::string client_key = Hmac(md, salted, "Client Key");
  std::string stored_key = Hash(md, client_key);
  // Must match what the client signed byte for byte: both stored messages as they were exchanged,
  // then this token without its ",p=" part.
  std::string auth_message = client_first_bare_ + "," + server_first_ + "," + token.substr(0, proof_at);
  std::string signature = Hmac(md, stored_key, auth_message);
  // The size check also keeps the XOR loop below within the decoded proof.
  if (it == users_.end() || !proof || proof->size() != signature.size())
    return {.failed = true, .error = "Authentication failed during authentication due to invalid credentials with SASL mechanism " + mechanism_};
  std::string recovered(signature.size(), '\0');
  // The proof is the client key XORed with the signature, so a second XOR recovers that key. Its
  // hash equals stored_key only if the client derived it from the same password.
  for (size_t i = 0; i < signature.size(); ++i) recovered[i] = static_cast<char>((*proof)[i] ^ signature[i]);
  std::string check = Hash(md, recovered);
  if (CRYPTO_memcmp(check.data(), stored_key.data(), check.size()) != 0)
    return {.failed = true, .error = "Authentication failed during authentication due to invalid credentials with SASL mechanism " + mechanism_};
  std::string server_key = Hmac(md, salted, "Server Key");
  // The server's own signature lets the client verify that this side knows the password too. It
  // comes in the same Step as done, so a successful Step still carries bytes to send.
  return {.response = "v=" + Base64(Hmac(md, server_key, auth_message)), .done = true};
}

}  // namespace vorn::testing::kafka
