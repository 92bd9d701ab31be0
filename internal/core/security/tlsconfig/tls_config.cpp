/*
 * Turns store files and option strings into TLS client settings held as plain data, with
 * certificates and keys as PEM text. BuildClientTLSConfig drives the work: protocol and cipher
 * names first, then the trust store, then the key store, ending at the first failure. Each store
 * is read by a loader picked from its extension, and client certificates from PEM, PKCS#12 and JKS
 * alike pass through BuildCertificateWithKey, which checks that key and leaf belong together.
 * Shared across calls are the OpenSSL providers, loaded once for PKCS#12, and a few tables built
 * on first use. OpenSSL's error queue is cleared along the way so that an old error is not
 * reported for a later step.
 */
#include "internal/core/security/tlsconfig/tls_config.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "internal/core/security/tlsconfig/jks.hpp"

namespace vorn::core::tlsconfig {
namespace {

// The free function is part of the type, so the deleter holds no state and these owners stay the
// size of a raw pointer. unique_ptr does not call it for a null pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PKCS12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using P8Ptr =
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;

// Frees the certificates along with the stack. Deleter takes a function of one argument, so this
// wrapper and the two below supply the element's free function.
void FreeX509Stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeX509Stack>>;
void FreeSafes(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), Deleter<STACK_OF(PKCS7), FreeSafes>>;
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
using BagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Deleter<STACK_OF(PKCS12_SAFEBAG), FreeBags>>;

// The text of the library's most recent error (and the queue cleared), or `fallback`.
std::string TakeSslError(std::string_view fallback) {
  // Peeks at the newest entry, not the oldest: OpenSSL pushes errors from the inside out, and the
  // clear below then drops the whole queue, so one failure gives one message.
  unsigned long code = ERR_peek_last_error();
  std::string text(fallback);
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof(buf));
    const char* reason = ERR_reason_error_string(code);
    // A code without a reason text falls back to the formatted code in buf, so the message still
    // tells failures apart.
    text = fmt::format("{}: {}", fallback, reason ? reason : buf);
  }
  ERR_clear_error();
  return text;
}

// A password callback that never asks: keys that need a password are not read from PEM.
int NoPassword(char*, int, int, void*) { return -1; }

// Returns a view into the argument, which must outlive the result. The casts matter because
// isspace is undefined for negative char values, which bytes above 0x7F can be.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads the whole file as bytes, without newline translation, since DER, PKCS#12 and JKS are
// binary. An empty file gives an empty string, not a failure; the parsers that follow reject it.
Result<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  // Tested first because on Linux opening a directory for reading can succeed, which would hide
  // the real cause.
  if (std::filesystem::is_directory(path, ec)) return Failf("read {}: is a directory", path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string reason = std::strerror(errno);
    // Lowercases the first letter so the reason reads on within the message: "No such file or
    // directory" becomes "open ca.pem: no such file or directory".
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return Failf("open {}: {}", path, reason);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Failf("read {}: input/output error", path);
  return ss.str();
}

std::string CertPEM(X509* x) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  // The data pointer belongs to the BIO, so the text is copied before the BIO is freed on return.
  return std::string(data, static_cast<size_t>(n));
}

// Writes the key without encryption, as the null cipher says, so the returned string is a secret
// that the caller has to wipe.
std::string KeyPEM(EVP_PKEY* k) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  std::string out(data, static_cast<size_t>(n));
  // Wipes the BIO's own copy while the pointer is still valid; the BIO is freed on return.
  OPENSSL_cleanse(data, static_cast<size_t>(n));
  return out;
}

Result<X509Ptr> ParseDERCertificate(std::string_view der) {
  // The d2i functions advance the pointer they are given, so a separate variable is passed, here
  // and in the other DER parsers.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!x) return Fail(TakeSslError("x509: malformed certificate"));
  return x;
}

// Every certificate of a PEM text, in order (other blocks skipped).
std::vector<X509Ptr> PEMCertificates(std::string_view text) {
  std::vector<X509Ptr> out;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)) {
    out.emplace_back(x);
  }
  // The loop ends when a read finds no further certificate, and that leaves an error in the queue.
  // Without the clear, a later TakeSslError could report it as the cause of something else.
  ERR_clear_error();
  return out;
}

// The legacy algorithms of older PKCS#12 files (RC2, 3DES with SHA-1 key derivation), loaded once
// beside the default ones; a library without them still reads current files.
// Loaded for the process lifetime; the handles are kept so the providers stay owned.
OSSL_PROVIDER* default_provider = nullptr;
OSSL_PROVIDER* legacy_provider = nullptr;

void LoadPKCS12Providers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Loading a provider explicitly turns off OpenSSL's automatic use of the default one, so
    // "default" has to be loaded by name beside "legacy". Without it, ordinary algorithms would go
    // missing once the legacy provider is in.
    default_provider = OSSL_PROVIDER_load(nullptr, "default");
    legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
  });
}

// The passwords a PKCS#12 file is tried with: those given, in order, without repeats.
std::vector<std::string> CandidatePasswords(std::initializer_list<std::string_view> given) {
  // Keeps the order of first appearance: "a", "a", "" gives "a", "". A given empty password
  // therefore leads to a single attempt with the empty text.
  std::vector<std::string> out;
  for (std::string_view p : given) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.emplace_back(p);
  }
  return out;
}

Result<PKCS12Ptr> ParsePKCS12(std::string_view data) {
  // Must come before any MAC check or decryption, which may need the legacy algorithms. Both
  // PKCS#12 loaders parse through here, so neither has to load the providers itself.
  LoadPKCS12Providers();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  PKCS12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
  if (!p12) return Fail(TakeSslError("pkcs12: not a PKCS#12 file"));
  return p12;
}

// Compared by identity through Is(): LoadPKCS12CertPool tries its next password only on this
// error, so a wrong password must be reported with this very value.
const Error kErrPKCS12Password = Error::Sentinel("pkcs12: decryption password incorrect");

// The form of the password the file's MAC accepts (an empty password is written either as the
// empty text or as none), or a failure.
Result<const char*> VerifyMac(PKCS12* p12, const std::string& password) {
  // Without a MAC there is nothing to test the password against, so it is accepted as it is, and a
  // wrong one only shows when an encrypted part is unpacked. The returned pointer refers to the
  // caller's string, which must stay alive and unchanged while it is used.
  if (!PKCS12_mac_present(p12)) return password.c_str();
  if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size()))) {
    return password.c_str();
  }
  if (password.empty() && PKCS12_verify_mac(p12, nullptr, 0))
    return static_cast<const char*>(nullptr);
  ERR_clear_error();
  return Fail(kErrPKCS12Password);
}

// The certificates of a PKCS#12 trust store: every bag a certificate marked as trusted.
Result<std::vector<X509Ptr>> DecodePKCS12TrustStore(std::string_view data,
                                                    const std::string& password) {
  VORN_ASSIGN_OR_RETURN(PKCS12Ptr p12, ParsePKCS12(data));
  VORN_ASSIGN_OR_RETURN(const char* pass, VerifyMac(p12.get(), password));
  // A null password goes with length 0, the same form that passed the MAC check; the encrypted
  // parts have to be opened with that form too.
  int pass_len = pass ? static_cast<int>(password.size()) : 0;
  SafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return Fail(TakeSslError("pkcs12: unreadable contents"));
  // Built once and shared by later calls. Only the presence of this attribute on a bag is tested
  // below; its value is not read.
  static const std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>> kTrusted(
      OBJ_txt2obj("2.16.840.1.113894.746875.1.1", 1));
  std::vector<X509Ptr> out;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    int nid = OBJ_obj2nid(p7->type);
    // Plain and password-encrypted parts are the two kinds unpacked. Any other kind gives null and
    // fails the whole store instead of being skipped, so no part is silently left out of the
    // trusted roots.
    BagsPtr bags(nid == NID_pkcs7_data        ? PKCS12_unpack_p7data(p7)
                 : nid == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(p7, pass, pass_len)
                                              : nullptr);
    if (!bags) return Fail(TakeSslError("pkcs12: unreadable contents"));
    for (int k = 0; k < sk_PKCS12_SAFEBAG_num(bags.get()); ++k) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), k);
      // One bag that is not a certificate, such as a private key, rejects the store. A key store
      // given by mistake as a trust store therefore fails instead of lending its certificates as
      // roots.
      if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag) {
        return Fail("pkcs12: a trust store holds certificates only");
      }
      // The lookup returns the attribute's index, or a negative number when it is absent, so index
      // 0 counts as found.
      if (X509at_get_attr_by_OBJ(PKCS12_SAFEBAG_get0_attrs(bag), kTrusted.get(), -1) < 0) {
        return Fail("pkcs12: trust store contains a certificate that is not marked as trusted");
      }
      X509Ptr x(PKCS12_SAFEBAG_get1_cert(bag));
      if (!x) return Fail(TakeSslError("pkcs12: unreadable certificate"));
      out.push_back(std::move(x));
    }
  }
  return out;
}

Result<std::vector<X509Ptr>> LoadPKCS12CertPool(const std::string& path,
                                                const std::string& password) {
  VORN_ASSIGN_OR_RETURN(std::string data, ReadFile(path));
  Error last;
  // With the password "secret" the attempts are "secret", then the empty password. If both are
  // refused, the last refusal is returned.
  for (const std::string& candidate : CandidatePasswords({password, ""})) {
    auto certs = DecodePKCS12TrustStore(data, candidate);
    if (!certs) {
      // A password that opened the file makes its failure the answer: the content is wrong.
      if (!certs.error().Is(kErrPKCS12Password)) return Fail(certs.error());
      last = certs.error();
      continue;
    }
    // An empty list would leave nothing to verify against, so a store that opens but holds no
    // certificates is a failure.
    if (certs->empty()) return Fail("no certificates found");
    return certs;
  }
  return Fail(last);
}

struct PEMBlocks {
  std::string certificates;  // every certificate, in order
  std::string keys;          // every private key
  // Wipes the key text when the blocks go out of scope, including on the early returns of
  // LoadPKCS12ClientCertificate.
  ~PEMBlocks() { ZeroBytes(keys); }
};

// Every certificate and private key of a PKCS#12 file as PEM, with the first password that opens
// it.
Result<PEMBlocks> LoadPKCS12PEMBlocks(const std::string& path, const std::string& store_password,
                                      const std::string& key_password) {
  VORN_ASSIGN_OR_RETURN(std::string data, ReadFile(path));
  VORN_ASSIGN_OR_RETURN(PKCS12Ptr p12, ParsePKCS12(data));
  Error last("pkcs12: decryption password incorrect");
  for (const std::string& candidate : CandidatePasswords({store_password, key_password, ""})) {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    // Checks the MAC and decrypts in one call. Unlike in the trust store loader, any failure here
    // moves on to the next password, and the error of the last attempt is the one returned.
    if (!PKCS12_parse(p12.get(), candidate.c_str(), &key, &cert, &ca)) {
      last = Error(TakeSslError("pkcs12: decryption password incorrect"));
      continue;
    }
    // The caller owns all three results, so they are wrapped at once, before anything below can
    // return. Each may be null: a file can lack a key, a matching certificate or further
    // certificates.
    PKeyPtr key_owner(key);
    X509Ptr cert_owner(cert);
    X509StackPtr ca_owner(ca);
    PEMBlocks blocks;
    // PKCS12_parse gives the certificate that matches the key separately from the others. Writing
    // it first puts the leaf at the front, where BuildCertificateWithKey expects it.
    if (cert) blocks.certificates += CertPEM(cert);
    for (int i = 0; ca && i < sk_X509_num(ca); ++i)
      blocks.certificates += CertPEM(sk_X509_value(ca, i));
    if (key) blocks.keys = KeyPEM(key);
    if (blocks.certificates.empty() && blocks.keys.empty()) return Fail("no PEM blocks found");
    return blocks;
  }
  return Fail(last);
}

Result<CertificateWithKey> LoadPKCS12ClientCertificate(const std::string& path,
                                                       const std::string& store_password,
                                                       const std::string& key_password) {
  VORN_ASSIGN_OR_RETURN(PEMBlocks blocks, LoadPKCS12PEMBlocks(path, store_password, key_password));
  if (blocks.certificates.empty()) return Fail("no certificate found");
  if (blocks.keys.empty()) return Fail("no private key found");
  return BuildCertificateWithKey(blocks.certificates, blocks.keys);
}

// Recognises the failure by the wording of the JKS reader's message, ignoring case. If that
// wording changes, ".jks" files that are really PKCS#12 stop loading, because both callers use
// this test to decide whether to try PKCS#12.
bool IsInvalidJKSMagic(const Error& e) {
  return Lower(e.Text()).find("invalid magic") != std::string::npos;
}

Result<JKSKeyStore> LoadJKS(const std::string& path, const std::string& password) {
  VORN_ASSIGN_OR_RETURN(std::string data, ReadFile(path));
  std::string copy = password;  // the reader's copy, wiped whatever the outcome
  auto store = JKSKeyStore::Load(data, copy);
  ZeroBytes(copy);
  return store;
}

Result<std::vector<X509Ptr>> LoadJKSCertificates(const std::string& path,
                                                 const std::string& password) {
  VORN_ASSIGN_OR_RETURN(JKSKeyStore store, LoadJKS(path, password));
  std::vector<X509Ptr> out;
  for (const std::string& alias : store.Aliases()) {
    // Private key entries are passed over, so a store with nothing else gives an empty list, which
    // LoadCertPool reports as "no certificates found".
    if (!store.IsTrustedCertificateEntry(alias)) continue;
    VORN_ASSIGN_OR_RETURN(std::string der, store.GetTrustedCertificateEntry(alias));
    auto x = ParseDERCertificate(der);
    if (!x) return FailWrap(fmt::format("parse certificate {}", alias), x.error());
    out.push_back(std::move(*x));
  }
  return out;
}

// PKCS#8, then PKCS#1 (RSA), then SEC 1 (EC).
Result<PKeyPtr> ParsePrivateKey(std::string_view der) {
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  long len = static_cast<long>(der.size());
  const unsigned char* p = begin;
  if (P8Ptr p8{d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len)}) {
    if (PKeyPtr k{EVP_PKCS82PKEY(p8.get())}) return k;
  }
  for (int type : {EVP_PKEY_RSA, EVP_PKEY_EC}) {
    // The attempt before has moved p, so each format starts again from the first byte.
    p = begin;
    if (PKeyPtr k{d2i_PrivateKey(type, nullptr, &p, len)}) {
      ERR_clear_error();
      return k;
    }
  }
  // The failed attempts leave errors behind that say nothing useful about the key; they are
  // dropped in favour of one message covering all formats.
  ERR_clear_error();
  return Fail("unsupported private key format");
}

Result<CertificateWithKey> LoadJKSClientCertificate(const std::string& path,
                                                    const std::string& store_password,
                                                    const std::string& key_password) {
  VORN_ASSIGN_OR_RETURN(JKSKeyStore store, LoadJKS(path, store_password));
  std::string pass = key_password.empty() ? store_password : key_password;
  // Wipes the key password on every way out of the function, including the returns hidden in the
  // macros. It holds a reference, so pass has to be declared before it.
  struct Wipe {
    std::string& s;
    ~Wipe() { ZeroBytes(s); }
  } wipe{pass};
  // The first private key entry in alias order decides the outcome: if it cannot be decrypted or
  // parsed, the call fails without trying later entries.
  for (const std::string& alias : store.Aliases()) {
    if (!store.IsPrivateKeyEntry(alias)) continue;
    VORN_ASSIGN_OR_RETURN(JKSKeyStore::PrivateKeyEntry entry,
                          store.GetPrivateKeyEntry(alias, pass));
    auto key = ParsePrivateKey(entry.key_der.str());
    if (!key) return FailWrap(fmt::format("parse private key {}", alias), key.error());
    if (entry.chain_der.empty()) {
      return Failf("private key entry {} has no certificate chain", alias);
    }
    std::string chain;
    // The chain keeps the order stored in the entry, and its first certificate has to be the one
    // for this key, or BuildCertificateWithKey refuses the pair.
    for (const std::string& der : entry.chain_der) {
      auto x = ParseDERCertificate(der);
      if (!x) return FailWrap(fmt::format("parse certificate {}", alias), x.error());
      chain += CertPEM(x->get());
    }
    std::string key_pem = KeyPEM(key->get());
    auto out = BuildCertificateWithKey(chain, key_pem);
    ZeroBytes(key_pem);
    return out;
  }
  return Fail("no private key entry found");
}

// Picks the reader by extension, ignoring case, so "CA.PEM" is read as PEM. A returned list is
// never empty, since each branch turns an empty result into a failure.
Result<std::vector<X509Ptr>> LoadCertPool(const std::string& location,
                                          const std::string& password) {
  std::string_view ext = StoreExtension(location);
  std::string lower = Lower(ext);
  if (lower == ".pem" || lower == ".crt" || lower == ".cer") {
    VORN_ASSIGN_OR_RETURN(std::string text, ReadFile(location));
    auto certs = PEMCertificates(text);
    if (certs.empty()) return Fail("invalid PEM certificate data");
    return certs;
  }
  if (lower == ".p12" || lower == ".pfx") return LoadPKCS12CertPool(location, password);
  if (lower == ".jks") {
    auto certs = LoadJKSCertificates(location, password);
    // A file named ".jks" may hold PKCS#12 data, so a wrong magic number leads to a second reading
    // in that format. Other JKS failures, such as a wrong password, are returned as they are.
    if (!certs && IsInvalidJKSMagic(certs.error())) return LoadPKCS12CertPool(location, password);
    if (!certs) return Fail(certs.error());
    if (certs->empty()) return Fail("no certificates found");
    return certs;
  }
  return Failf("unsupported truststore format {}", Quote(ext));
}

Result<CertificateWithKey> LoadClientCertificate(const std::string& location,
                                                 const std::string& store_password,
                                                 const std::string& key_password) {
  std::string lower = Lower(StoreExtension(location));
  // A single file has to supply both certificate and key here, so the same text is passed twice.
  // The extensions ".crt" and ".cer", accepted for trust stores, are refused for key stores.
  if (lower == ".pem") {
    VORN_ASSIGN_OR_RETURN(std::string text, ReadFile(location));
    auto out = BuildCertificateWithKey(text, text);
    // The text contains the private key, so it is wiped whether or not the build succeeded.
    ZeroBytes(text);
    return out;
  }
  if (lower == ".p12" || lower == ".pfx") {
    return LoadPKCS12ClientCertificate(location, store_password, key_password);
  }
  if (lower == ".jks") {
    auto out = LoadJKSClientCertificate(location, store_password, key_password);
    if (!out && IsInvalidJKSMagic(out.error())) {
      return LoadPKCS12ClientCertificate(location, store_password, key_password);
    }
    return out;
  }
  return Failf("unsupported keystore format {}", Quote(StoreExtension(location)));
}

const std::map<std::string, int, std::less<>>& ProtocolVersionByName() {
  // The transparent comparator lets find() take a string_view directly. Names match exactly, case
  // included: "tlsv1.2" is unknown.
  static const std::map<std::string, int, std::less<>> kTable = {
      {"TLSv1", kTLS10}, {"TLSv1.1", kTLS11}, {"TLSv1.2", kTLS12}, {"TLSv1.3", kTLS13}};
  return kTable;
}

// Reduces the list to one range from the lowest to the highest version named. "TLSv1.3" with
// "TLSv1.1" gives kTLS11 to kTLS13, so TLS 1.2 is allowed as well though it was not listed. Order
// does not matter, and an unknown name fails before cfg is touched.
Status ApplyProtocols(ClientTLSConfig& cfg, const std::vector<std::string>& names) {
  int lo = 0, hi = 0;
  for (const std::string& item : names) {
    std::string_view name = Trim(item);
    if (name.empty()) continue;
    auto it = ProtocolVersionByName().find(name);
    if (it == ProtocolVersionByName().end())
      return Failf("unsupported TLS protocol {}", Quote(name));
    lo = lo == 0 ? it->second : std::min(lo, it->second);
    hi = std::max(hi, it->second);
  }
  // Zero means no name was seen, as the real versions are all above it. An empty list, or one of
  // blanks only, keeps the defaults.
  if (lo != 0) {
    cfg.min_version = lo;
    cfg.max_version = hi;
  }
  return {};
}

Status ApplyCipherSuites(ClientTLSConfig& cfg, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  // The keys are views into the names held by the static list of AvailableCipherSuites, which is
  // not changed after it is built, so they stay valid.
  std::map<std::string_view, const CipherSuiteInfo*, std::less<>> by_name;
  for (const CipherSuiteInfo& s : AvailableCipherSuites()) by_name[s.name] = &s;
  std::vector<std::string> kept;
  std::string list;
  for (const std::string& item : names) {
    std::string_view name = Trim(item);
    if (name.empty()) continue;
    auto it = by_name.find(name);
    if (it == by_name.end()) return Failf("unsupported cipher suite {}", Quote(name));
    // Checked after the lookup, so a TLS 1.3 name is accepted but adds nothing.
    // TLS_AES_128_GCM_SHA256 followed by TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 gives the list
    // "ECDHE-RSA-AES128-GCM-SHA256".
    if (it->second->tls13_only) continue;  // TLS 1.3 keeps its own suites
    kept.emplace_back(name);
    if (!list.empty()) list += ':';
    list += it->second->openssl_name;
  }
  // If only TLS 1.3 suites or blanks were given, both fields stay empty, which stands for the
  // library's defaults; an empty list is never set as the user's choice.
  if (!kept.empty()) {
    cfg.cipher_suites = std::move(kept);
    cfg.openssl_cipher_list = std::move(list);
  }
  return {};
}

}  // namespace

ClientTLSConfig::~ClientTLSConfig() { ZeroBytes(client_key_pem); }

// Declaring a destructor suppresses the implicit move operations, so moving a whole
// CertificateWithKey copies its strings, and each copy wipes its own key.
CertificateWithKey::~CertificateWithKey() { ZeroBytes(key_pem); }

std::string_view StoreExtension(std::string_view location) {
  size_t slash = location.rfind('/');
  size_t dot = location.rfind('.');
  // A dot before the last slash belongs to a directory: "/opt/v1.2/store" has no extension, while
  // "/opt/v1.2/store.p12" gives ".p12". The result is a view into the argument.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return location.substr(dot);
}

const std::vector<CipherSuiteInfo>& AvailableCipherSuites() {
  static const std::vector<CipherSuiteInfo> kSuites = [] {
    std::vector<CipherSuiteInfo> out;
    SslCtxPtr ctx(SSL_CTX_new(TLS_method()));
    if (!ctx) return out;
    // Level 0 keeps OpenSSL's security level from removing weaker suites, so legacy ones can be
    // listed. This context only serves to enumerate names and is freed when the list is built.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_cipher_list(ctx.get(), "ALL:COMPLEMENTOFALL");
    // TLS 1.3 suites are configured apart from the cipher list above, so they are named here to
    // appear in the same enumeration. They get past the authentication filter below, because their
    // authentication is not fixed by the suite.
    SSL_CTX_set_ciphersuites(ctx.get(),
                             "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                             "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
                             "TLS_AES_128_CCM_8_SHA256");
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx.get());
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      const SSL_CIPHER* c = sk_SSL_CIPHER_value(ciphers, i);
      // Only suites that authenticate the server and encrypt: no anonymous, PSK-only or null
      // suites, which would connect without a verified certificate or in the clear.
      int auth = SSL_CIPHER_get_auth_nid(c);
      if (auth == NID_auth_null || auth == NID_auth_psk || auth == NID_auth_srp) continue;
      if (SSL_CIPHER_get_cipher_nid(c) == NID_undef) continue;
      const char* standard = SSL_CIPHER_standard_name(c);
      // ApplyCipherSuites looks suites up by standard name, so one without such a name could not
      // be chosen, and a null pointer must not be assigned to a std::string.
      if (standard == nullptr) continue;
      CipherSuiteInfo info;
      info.name = standard;
      info.openssl_name = SSL_CIPHER_get_name(c);
      info.tls13_only = std::string_view(SSL_CIPHER_get_version(c)) == "TLSv1.3";
      out.push_back(std::move(info));
    }
    ERR_clear_error();
    return out;
  }();
  return kSuites;
}

Result<CertificateWithKey> BuildCertificateWithKey(std::string_view cert_pem,
                                                   std::string_view key_pem) {
  std::vector<X509Ptr> certs = PEMCertificates(cert_pem);
  if (certs.empty()) return Fail("failed to find any certificate in the certificate data");
  BioPtr bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  // An encrypted key makes OpenSSL call NoPassword, which refuses, so it is reported like a
  // missing key and no prompt appears on the terminal.
  PKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
  ERR_clear_error();
  if (!key) return Fail("failed to find an unencrypted private key in the key data");
  // Only the first certificate is compared with the key. A chain written root first therefore
  // fails here, even if the matching leaf comes later in the text.
  if (X509_check_private_key(certs.front().get(), key.get()) != 1) {
    ERR_clear_error();
    return Fail("private key does not match the certificate's public key");
  }
  CertificateWithKey out;
  // Both outputs are written anew from the parsed objects, so comments and other blocks of the
  // input do not carry over, and the key comes out as PKCS#8 whatever its form was.
  for (const auto& x : certs) out.chain_pem += CertPEM(x.get());
  out.key_pem = KeyPEM(key.get());
  return out;
}

Result<ClientTLSConfig> BuildClientTLSConfig(const Options& options) {
  std::string truststore(Trim(options.truststore_location));
  std::string keystore(Trim(options.keystore_location));
  // Checked before any file is read. The reverse is allowed: a key store given without the mtls
  // flag is still loaded and its certificate used.
  if (options.mtls && keystore.empty()) return Fail("keystore location is required for mTLS");

  ClientTLSConfig cfg;
  VORN_TRY(ApplyProtocols(cfg, options.protocols));
  VORN_TRY(ApplyCipherSuites(cfg, options.cipher_suites));
  if (!truststore.empty()) {
    auto certs = LoadCertPool(truststore, options.truststore_password);
    if (!certs) return FailWrap(fmt::format("load truststore {}", truststore), certs.error());
    // Set only after the store has loaded. From here on the roots are exactly those in ca_pem, not
    // an addition to the system's.
    cfg.use_system_roots = false;
    for (const auto& x : *certs) cfg.ca_pem += CertPEM(x.get());
  }
  if (!keystore.empty()) {
    auto cert = LoadClientCertificate(keystore, options.keystore_password, options.key_password);
    if (!cert) return FailWrap(fmt::format("load keystore {}", keystore), cert.error());
    cfg.client_cert_pem = std::move(cert->chain_pem);
    cfg.client_key_pem = std::move(cert->key_pem);
  }
  // The text itself is not interpreted: "https" and any other non-blank value turn the check on
  // alike, while a value of spaces only counts as blank.
  cfg.verify_hostname = !Trim(options.endpoint_identification_algorithm).empty();
  return cfg;
}

}  // namespace vorn::core::tlsconfig
