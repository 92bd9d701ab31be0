// Test support for the TLS settings: keys and certificates made on the spot, key store files in the
// PKCS#12 and JKS layouts, a folder of their own, and a TLS server on a loopback port.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vorn::core::tlsconfig::testing {

// Deleters for the owning aliases Cert and Key. The helpers below take raw pointers and only
// borrow them, except P12Bytes, which frees its argument.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, PKeyFree>;

// An elliptic-curve key, so under TLS 1.2 its certificates work with ECDHE-ECDSA suites and not
// with ECDHE-RSA ones.
inline Key NewKey() { return Key(EVP_EC_gen("P-256")); }

// Builds an extension from its configuration text and adds it to the certificate. The value "hash"
// is computed from the subject's public key, so the key must be set before this is called. A
// failed assertion leaves only this function, not the caller.
inline void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  // The certificate gets its own copy, so the local extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (self-signed without one). `san` is an
// extension text such as "DNS:localhost,IP:127.0.0.1"; `eku` "serverAuth" or "clientAuth".
inline Cert NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer = nullptr,
                    EVP_PKEY* issuer_key = nullptr, bool ca = false, const std::string& san = "",
                    const std::string& eku = "") {
  Cert x(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x.get(), 2);
  // Certificates are identified by issuer and serial number, so the counter gives each one in this
  // process a different serial, starting with 2.
  static int serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), ++serial);
  // Valid from one hour ago until one day ahead, given in seconds relative to now.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_set_pubkey(x.get(), key);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // A self-signed certificate is its own signer. Its subject must therefore be filled in before
  // the issuer name is copied from it.
  X509* signer = issuer ? issuer : x.get();
  X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
  AddExt(x.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExt(x.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) AddExt(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!san.empty()) AddExt(x.get(), signer, NID_subject_alt_name, san.c_str());
  if (!eku.empty()) AddExt(x.get(), signer, NID_ext_key_usage, eku.c_str());
  // Signing comes last because the signature covers all the fields above. A null issuer_key means
  // the certificate's own key signs, so an issuer has to be passed together with its key.
  X509_sign(x.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return x;
}

inline std::string Pem(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  char* d = nullptr;
  long n = BIO_get_mem_data(b, &d);
  std::string out(d, static_cast<size_t>(n));
  BIO_free(b);
  return out;
}

inline std::string KeyPem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // Without a cipher or password the key is written as unencrypted PKCS#8, under the "BEGIN
  // PRIVATE KEY" header that the key store test looks for.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* d = nullptr;
  long n = BIO_get_mem_data(b, &d);
  std::string out(d, static_cast<size_t>(n));
  BIO_free(b);
  return out;
}

inline std::string Der(X509* x) {
  unsigned char* p = nullptr;
  // Given a null output pointer, OpenSSL allocates the buffer itself, and it must be released with
  // OPENSSL_free.
  int n = i2d_X509(x, &p);
  std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  return out;
}

// Gives the unencrypted PKCS#8 form of the key, which is what ProtectKey and JKSEntry::key_pkcs8
// take.
inline std::string Pkcs8Der(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  unsigned char* p = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
  std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

// Encodes the structure and frees it, so the caller must not use p12 afterwards.
inline std::string P12Bytes(PKCS12* p12) {
  unsigned char* p = nullptr;
  int n = i2d_PKCS12(p12, &p);
  std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  PKCS12_free(p12);
  return out;
}

// A PKCS#12 key store: the key with its certificate and further chain certificates.
inline std::string Pkcs12KeyStore(EVP_PKEY* key, X509* cert, const std::vector<X509*>& chain,
                                  const std::string& password) {
  // The stack only borrows the certificates. sk_X509_free releases the stack alone and leaves them
  // to their owner.
  STACK_OF(X509)* ca = sk_X509_new_null();
  for (X509* c : chain) sk_X509_push(ca, c);
  // The zeros select the library's default algorithms, iteration counts and key type.
  PKCS12* p12 = PKCS12_create(password.c_str(), "client", key, cert, ca, 0, 0, 0, 0, 0);
  sk_X509_free(ca);
  EXPECT_NE(p12, nullptr);
  return P12Bytes(p12);
}

// A PKCS#12 trust store; `marked` puts the trusted-certificate attribute on every certificate.
inline std::string Pkcs12TrustStore(const std::vector<X509*>& certs, const std::string& password,
                                    bool marked) {
  // Starts as null; the first PKCS12_add_cert call creates the stack.
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  ASN1_OBJECT* any_usage = OBJ_txt2obj("2.5.29.37.0", 1);
  for (X509* c : certs) {
    PKCS12_SAFEBAG* bag = PKCS12_add_cert(&bags, c);
    if (marked) {
      // For an object type with length -1, the value is passed as the ASN1_OBJECT itself and not
      // as bytes. It is copied, so one object serves all certificates and is freed at the end.
      PKCS12_add1_attr_by_txt(bag, "2.16.840.1.113894.746875.1.1", V_ASN1_OBJECT,
                              reinterpret_cast<const unsigned char*>(any_usage), -1);
    }
  }
  STACK_OF(PKCS7)* safes = nullptr;
  EXPECT_TRUE(
      PKCS12_add_safe(&safes, bags, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, password.c_str()));
  PKCS12* p12 = PKCS12_add_safes(safes, 0);
  // The MAC covers the finished contents and is keyed by the password, so it comes after the safes
  // are packed. It is what exposes a wrong password or changed data.
  PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, nullptr);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  ASN1_OBJECT_free(any_usage);
  return P12Bytes(p12);
}

// JKS files as the format lays them out ------------------------------------------------------

inline std::string Sha1(const std::string& data) {
  // The result is the 20 raw digest bytes, not hexadecimal text.
  unsigned char out[20];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

// ASCII passwords as UTF-16 big-endian.
inline std::string Utf16(const std::string& s) {
  std::string out;
  // A zero byte goes before each character: "pw" becomes 00 70 00 77.
  for (char c : s) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

// One entry for JKS(). key_pkcs8 decides its kind: when it is set, cert_der is ignored, and when
// it is empty, chain_der and key_password are.
struct JKSEntry {
  std::string alias;
  std::string cert_der;                // a trusted-certificate entry when the key is empty
  std::string key_pkcs8;               // a private-key entry otherwise
  std::vector<std::string> chain_der;  // its chain
  std::string key_password;
};

// Appends fields in the big-endian layout of Java's data streams, building the file in memory in
// the order of the calls.
class JKSWriter {
 public:
  void U32(uint32_t v) {
    // The highest byte goes first, so 0xFEEDFEED is written as FE ED FE ED.
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<char>((v >> s) & 0xFF));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v >> 32));
    U32(static_cast<uint32_t>(v));
  }
  // Strings carry a two-byte length, which allows up to 65535 bytes: "X.509" is written as 00 05
  // and its five characters.
  void UTF(const std::string& s) {
    out_.push_back(static_cast<char>(s.size() >> 8));
    out_.push_back(static_cast<char>(s.size() & 0xFF));
    out_ += s;
  }
  // Binary data carries a four-byte length, unlike the strings above.
  void Bytes(const std::string& b) {
    U32(static_cast<uint32_t>(b.size()));
    out_ += b;
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// The key protector: salt, key XOR SHA-1(password | previous digest) rounds, SHA-1 check, in an
// EncryptedPrivateKeyInfo with the protector's algorithm.
inline std::string ProtectKey(const std::string& pkcs8, const std::string& password) {
  std::string pw = Utf16(password);
  std::string salt(20, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 20);
  std::string enc(pkcs8.size(), '\0');
  std::string digest = salt;
  // Each round covers 20 bytes, the size of a SHA-1 digest. A key of 50 bytes takes rounds at 0,
  // 20 and 40, the last using 10 digest bytes. The first digest comes from the salt, the later
  // ones from the digest before.
  for (size_t off = 0; off < pkcs8.size(); off += 20) {
    digest = Sha1(pw + digest);
    for (size_t i = 0; i < 20 && off + i < pkcs8.size(); ++i)
      enc[off + i] = pkcs8[off + i] ^ digest[i];
  }
  // The closing digest is taken over the plain key, so a reader can tell after decrypting whether
  // the password was right. The blob is 40 bytes longer than the key.
  std::string blob = salt + enc + Sha1(pw + pkcs8);
  X509_SIG* sig = X509_SIG_new();
  X509_ALGOR* alg = nullptr;
  ASN1_OCTET_STRING* octets = nullptr;
  // Both pointers lead into sig, which keeps owning them, so freeing sig is enough.
  X509_SIG_getm(sig, &alg, &octets);
  X509_ALGOR_set0(alg, OBJ_txt2obj("1.3.6.1.4.1.42.2.17.1.1", 1), V_ASN1_NULL, nullptr);
  ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(blob.data()),
                        static_cast<int>(blob.size()));
  unsigned char* p = nullptr;
  int n = i2d_X509_SIG(sig, &p);
  std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  X509_SIG_free(sig);
  return out;
}

// Writes a whole store: magic, version 2, entry count, the entries, then the digest. Tests pass
// another magic to get a file that is wrong in that one field.
inline std::string JKS(const std::vector<JKSEntry>& entries, const std::string& password,
                       uint32_t magic = 0xFEEDFEED) {
  JKSWriter w;
  w.U32(magic);
  w.U32(2);
  w.U32(static_cast<uint32_t>(entries.size()));
  for (const JKSEntry& e : entries) {
    bool key = !e.key_pkcs8.empty();
    // Tag 1 announces a private key with its chain, tag 2 a trusted certificate.
    w.U32(key ? 1 : 2);
    w.UTF(e.alias);
    w.U64(1700000000000ull);
    if (key) {
      w.Bytes(ProtectKey(e.key_pkcs8, e.key_password));
      w.U32(static_cast<uint32_t>(e.chain_der.size()));
      for (const auto& c : e.chain_der) {
        w.UTF("X.509");
        w.Bytes(c);
      }
    } else {
      w.UTF("X.509");
      w.Bytes(e.cert_der);
    }
  }
  std::string body = w.out();
  // The digest takes in the store password, a phrase fixed by the format and the whole body, so a
  // change to any of them no longer matches.
  return body + Sha1(Utf16(password) + "Mighty Aphrodite" + body);
}

// Files ---------------------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-tls-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X characters in place, so the name is taken from
    // tmpl only afterwards.
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& data) const {
    // Creates the folders in the name as well, so "conf.d/truststore" works directly. The stream
    // is closed on return, so the file is complete when the caller gets its path.
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream out(path_ / name, std::ios::binary);
    out << data;
    return (path_ / name).string();
  }
  // Only forms the path and creates nothing, which suits tests that need a missing file.
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A TLS server on a loopback port that takes one connection per Accept: it completes the
// handshake (asking for a client certificate signed by `client_ca` when given) and then writes
// "ok", or answers one HTTP request with 200 "ok".
class TlsServer {
 public:
  // The defaults also stand for a client that never connected or whose handshake failed.
  struct Outcome {
    bool handshake = false;
    std::string client_cn;
  };

  TlsServer(X509* cert, EVP_PKEY* key, X509* client_ca = nullptr, int max_version = 0,
            bool http = false)
      : http_(http) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    if (max_version) SSL_CTX_set_max_proto_version(ctx_, max_version);
    if (client_ca) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), client_ca);
      // SSL_VERIFY_PEER alone would only ask for a certificate; the second flag makes the
      // handshake fail when the client sends none.
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one, and getsockname below reads back
    // which.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Listening starts here, so a client may connect before the worker reaches accept(); the
    // connection waits in the queue.
    listen(fd_, 4);
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TlsServer() {
    // The worker uses fd_ and ctx_, so it has to end before they are released.
    if (worker_.joinable()) worker_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
  }

  uint16_t port() const { return port_; }

  // Starts a worker for one connection. An earlier worker is joined first, because assigning to a
  // std::thread that is still joinable ends the program. The future is taken before the promise
  // moves into the thread.
  void Accept() {
    if (worker_.joinable()) worker_.join();
    std::promise<Outcome> promise;
    outcome_ = promise.get_future();
    worker_ = std::thread([this, p = std::move(promise)]() mutable { p.set_value(ServeOne()); });
  }
  // Blocks until the worker has finished. Call it once per Accept(), since get() uses up the
  // future.
  Outcome Wait() {
    Outcome o = outcome_.get();
    worker_.join();
    return o;
  }

 private:
  Outcome ServeOne() {
    Outcome o;
    pollfd pfd{fd_, POLLIN, 0};
    // Without a client within ten seconds the empty outcome is returned, so Wait() cannot block
    // for good.
    if (poll(&pfd, 1, 10000) != 1) return o;
    int conn = accept(fd_, nullptr, nullptr);
    timeval tv{10, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, conn);
    if (SSL_accept(ssl) == 1) {
      o.handshake = true;
      // Null when the client sent no certificate, which leaves client_cn empty. The call returns a
      // reference of its own, hence the X509_free.
      if (X509* peer = SSL_get1_peer_certificate(ssl)) {
        char cn[256] = {0};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof(cn));
        o.client_cn = cn;
        X509_free(peer);
      }
      if (http_) {
        std::string req;
        char buf[1024];
        // Reads up to the blank line that ends the request headers, which may arrive in several
        // pieces. An error, a timeout or a closed connection ends the loop too.
        while (req.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buf, sizeof(buf));
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
        std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, resp.data(), static_cast<int>(resp.size()));
      } else {
        SSL_write(ssl, "ok", 2);
      }
      SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    close(conn);
    return o;
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  uint16_t port_ = 0;
  bool http_;
  std::thread worker_;
  std::future<Outcome> outcome_;
};

}  // namespace vorn::core::tlsconfig::testing
