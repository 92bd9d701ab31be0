/*
 * Checks client TLS settings from the option strings through to live connections. Options go
 * through BuildClientTLSConfig, and the tests compare the resulting fields or error texts, or hand
 * the config to Connect and CurlGet, which apply it to an OpenSSL or libcurl handle and talk to an
 * in-process TlsServer. Keys and certificates are made once and shared by the whole suite, while
 * store files live in a folder that belongs to a single test. Around each connection, Accept() has
 * to come before the client call and Wait() after it.
 */
#include "internal/core/security/tlsconfig/tls_config.hpp"

#include <curl/curl.h>

#include "internal/core/security/tlsconfig/jks.hpp"
#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/core/security/tlsconfig/tls_test_support.hpp"

namespace vorn::core::tlsconfig {
namespace {

using namespace testing;

// A certificate authority with a server and a client certificate, and a second, unrelated one.
class TlsConfigTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the first test of the suite. Each key must exist before its
  // certificate, and the authority before the two certificates it signs. release() hands the
  // objects to the static pointers, so tests borrow them and must not free them.
  static void SetUpTestSuite() {
    ca_key_ = NewKey().release();
    ca_ = NewCert("Test CA", ca_key_, nullptr, nullptr, true).release();
    server_key_ = NewKey().release();
    // The alternative names cover both spellings of the loopback host, which lets the host name
    // test match once by DNS name and once by IP address.
    server_ = NewCert("localhost", server_key_, ca_, ca_key_, false, "DNS:localhost,IP:127.0.0.1",
                      "serverAuth")
                  .release();
    client_key_ = NewKey().release();
    client_ = NewCert("client", client_key_, ca_, ca_key_, false, "", "clientAuth").release();
    other_key_ = NewKey().release();
    other_ca_ = NewCert("Other CA", other_key_, nullptr, nullptr, true).release();
  }

  Result<ClientTLSConfig> Build(Options o) { return BuildClientTLSConfig(o); }
  // Returns the message of a build that is expected to fail. An unexpected success is recorded as
  // a test failure and yields "", because a successful result has no error to read.
  std::string Error(Options o) {
    auto r = BuildClientTLSConfig(o);
    EXPECT_FALSE(r) << "no failure";
    return r ? "" : r.error().Text();
  }

  inline static EVP_PKEY *ca_key_, *server_key_, *client_key_, *other_key_;
  inline static X509 *ca_, *server_, *client_, *other_ca_;
  // GoogleTest builds a new fixture object per test, so names such as "ca.pem" can be reused
  // between tests without clashing.
  TempDir dir_;
};

// One connection to the server on `port`, reached as `host`: handshake, then "ok" read.
Status Connect(const ClientTLSConfig& cfg, uint16_t port, const std::string& host) {
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // Applied before the socket is opened, so an early return here leaves no descriptor to close.
  VORN_TRY(ApplyToSslCtx(ctx.get(), cfg));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Limits each blocking read to ten seconds, so a server that stays silent fails the test instead
  // of hanging it.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return Fail("connect failed");
  }
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx.get()), SSL_free);
  // Kept in a variable instead of returned at once, because the SSL object and the socket below
  // still have to be released in order.
  Status st = ApplyToSsl(ssl.get(), cfg, host);
  SSL_set_fd(ssl.get(), fd);
  if (st && SSL_connect(ssl.get()) != 1) {
    // Separates a rejected certificate from other handshake failures. A wrong host name gives
    // OpenSSL's text "hostname mismatch", which the handshake test compares literally; with
    // X509_V_OK the cause lies elsewhere and the general text is used.
    long verify = SSL_get_verify_result(ssl.get());
    st = Fail(verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake failed");
  }
  if (st) st = CheckPeerCertificate(ssl.get());
  char buf[2];
  // The read is part of the proof: in TLS 1.3 SSL_connect can succeed before the server has judged
  // the client certificate, and a refusal then shows up only here.
  if (st && (SSL_read(ssl.get(), buf, 2) != 2 || std::string(buf, 2) != "ok")) {
    st = Fail("no answer");
  }
  // OpenSSL's error queue belongs to the thread, so entries left behind could be mistaken for
  // errors of the next connection made by the same test.
  ERR_clear_error();
  // SSL_set_fd does not hand over the descriptor, so it is closed separately, once the SSL object
  // no longer uses it.
  ssl.reset();
  close(fd);
  return st;
}

TEST_F(TlsConfigTest, ProtocolsCipherSuitesAndFlags) {
  auto def = Build({});
  ASSERT_TRUE(def);
  // Without any options the range starts at TLS 1.2 and the maximum stays 0, the same result as a
  // protocol list that holds only blanks.
  EXPECT_EQ(def->min_version, kTLS12);
  EXPECT_EQ(def->max_version, 0);
  EXPECT_TRUE(def->use_system_roots);
  EXPECT_FALSE(def->verify_hostname);
  EXPECT_TRUE(def->openssl_cipher_list.empty());

  struct Range {
    std::vector<std::string> names;
    int min, max;
  };
  // The listed names are trimmed and reduced to their lowest and highest version, in whatever
  // order they come: "TLSv1.3" with " TLSv1 " gives kTLS10 to kTLS13. A single name sets both
  // ends, and blank entries are skipped.
  for (const Range& r : {Range{{"TLSv1.2", "TLSv1.3"}, kTLS12, kTLS13},
                         Range{{"TLSv1.3", " TLSv1 "}, kTLS10, kTLS13},
                         Range{{"TLSv1"}, kTLS10, kTLS10}, Range{{" ", ""}, kTLS12, 0}}) {
    Options o;
    o.protocols = r.names;
    auto cfg = Build(o);
    ASSERT_TRUE(cfg) << cfg.error().Text();
    EXPECT_EQ(cfg->min_version, r.min);
    EXPECT_EQ(cfg->max_version, r.max);
  }
  // Protocol names are case-sensitive, and the error quotes the rejected name.
  Options lower;
  lower.protocols = {"tlsv1.2"};
  EXPECT_EQ(Error(lower), "unsupported TLS protocol \"tlsv1.2\"");

  Options suites;
  // Three names go in and two come out: TLS_AES_128_GCM_SHA256 is a TLS 1.3 suite, which is
  // accepted but has no place in OpenSSL's list for older versions. The other two are translated
  // in the order given.
  suites.cipher_suites = {" TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 ", "TLS_AES_128_GCM_SHA256",
                          "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"};
  auto chosen = Build(suites);
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(chosen->openssl_cipher_list,
            "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384");
  suites.cipher_suites = {"TLS_CHACHA20_POLY1305_SHA256"};  // TLS 1.3 only: defaults stay
  EXPECT_TRUE(Build(suites)->openssl_cipher_list.empty());
  // An unknown name, a suite without encryption, one without server authentication, and OpenSSL's
  // own spelling of a good suite all get the same refusal.
  for (const char* bad : {"TLS_FAKE_WITH_NOTHING", "TLS_RSA_WITH_NULL_SHA256",
                          "TLS_DH_anon_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-GCM-SHA256"}) {
    suites.cipher_suites = {bad};
    EXPECT_EQ(Error(suites), fmt::format("unsupported cipher suite \"{}\"", bad));
  }

  Options mtls;
  mtls.mtls = true;
  // A location of blanks only counts as not given.
  mtls.keystore_location = "   ";
  EXPECT_EQ(Error(mtls), "keystore location is required for mTLS");

  Options host;
  host.endpoint_identification_algorithm = " HTTPS ";
  auto checked = Build(host);
  EXPECT_TRUE(checked->verify_hostname);
  // The padded upper-case "HTTPS" must reach librdkafka trimmed and in lower case.
  auto kafka = LibrdkafkaConfig(*checked);
  EXPECT_NE(std::find(kafka.begin(), kafka.end(),
                      std::pair<std::string, std::string>{"ssl.endpoint.identification.algorithm",
                                                          "https"}),
            kafka.end());
}

TEST_F(TlsConfigTest, StoreFormatsByExtensionAndTheirErrors) {
  Options o;
  // The path is trimmed and ".PEM" is recognized despite its upper case. Both certificates are
  // kept in file order, and a trust store of one's own switches the system roots off.
  o.truststore_location = "  " + dir_.Write("ca.PEM", Pem(ca_) + Pem(other_ca_)) + " ";
  auto pem = Build(o);
  ASSERT_TRUE(pem) << pem.error().Text();
  EXPECT_FALSE(pem->use_system_roots);
  EXPECT_EQ(pem->ca_pem, Pem(ca_) + Pem(other_ca_));

  // The dot in the folder name must not count: the extension is looked for in the file name alone,
  // which has none, so the quoted format is empty.
  std::string no_ext = dir_.Write("conf.d/truststore", Pem(ca_));
  o.truststore_location = no_ext;
  EXPECT_EQ(Error(o), "load truststore " + no_ext + ": unsupported truststore format \"\"");
  std::string missing = dir_.Path("missing.pem");
  o.truststore_location = missing;
  EXPECT_EQ(Error(o),
            "load truststore " + missing + ": open " + missing + ": no such file or directory");
  // A directory with an accepted extension gets past the format choice and the open step, so the
  // failure is reported by the read step instead.
  std::string folder = dir_.Path("conf.d/folder.pem");
  std::filesystem::create_directories(folder);
  o.truststore_location = folder;
  EXPECT_EQ(Error(o), "load truststore " + folder + ": read " + folder + ": is a directory");
  // ".crt" is accepted for trust stores, so the complaint is about the content and not the format.
  std::string junk = dir_.Write("junk.crt", "not a certificate");
  o.truststore_location = junk;
  EXPECT_EQ(Error(o), "load truststore " + junk + ": invalid PEM certificate data");

  Options k;
  // The file holds a complete certificate and key, yet ".crt" is refused for a key store because
  // of the extension alone.
  std::string crt = dir_.Write("client.crt", Pem(client_) + KeyPem(client_key_));
  k.keystore_location = crt;
  EXPECT_EQ(Error(k), "load keystore " + crt + ": unsupported keystore format \".crt\"");
  // One PEM file supplies both parts: the certificates, own one first, become the chain, and the
  // key goes to its own field.
  k.keystore_location = dir_.Write("client.pem", Pem(client_) + Pem(ca_) + KeyPem(client_key_));
  auto pair = Build(k);  // loaded and offered without mTLS too
  ASSERT_TRUE(pair) << pair.error().Text();
  EXPECT_EQ(pair->client_cert_pem, Pem(client_) + Pem(ca_));
  EXPECT_NE(pair->client_key_pem.find("BEGIN PRIVATE KEY"), std::string::npos);
  // Both parts parse on their own; only the comparison of the key with the first certificate can
  // reject this file.
  std::string mismatch = dir_.Write("mismatch.pem", Pem(client_) + KeyPem(server_key_));
  k.keystore_location = mismatch;
  EXPECT_EQ(Error(k), "load keystore " + mismatch +
                          ": private key does not match the certificate's public key");
}

TEST_F(TlsConfigTest, PKCS12Stores) {
  Options o;
  // The store is protected with the empty password while the options name another one, and loading
  // still has to succeed.
  o.truststore_location = dir_.Write("trust.p12", Pkcs12TrustStore({ca_, other_ca_}, "", true));
  o.truststore_password = "given but not needed";
  auto empty_pw = Build(o);
  ASSERT_TRUE(empty_pw) << empty_pw.error().Text();
  EXPECT_EQ(empty_pw->ca_pem, Pem(ca_) + Pem(other_ca_));

  // A ".jks" name on a PKCS#12 file is read as PKCS#12.
  o.truststore_location = dir_.Write("trust.jks", Pkcs12TrustStore({ca_}, "pw", true));
  o.truststore_password = "pw";
  EXPECT_TRUE(Build(o));
  o.truststore_password = "wrong";
  EXPECT_NE(Error(o).find("decryption password incorrect"), std::string::npos);
  // The password is right here, so the missing trust attribute is the sole reason for the failure.
  // Such certificates are refused with an error, not silently dropped.
  o.truststore_location = dir_.Write("unmarked.pfx", Pkcs12TrustStore({ca_}, "pw", false));
  o.truststore_password = "pw";
  EXPECT_NE(Error(o).find("not marked as trusted"), std::string::npos);

  Options k;
  k.keystore_location = dir_.Write("client.p12", Pkcs12KeyStore(client_key_, client_, {ca_}, "kp"));
  k.keystore_password = "wrong";
  k.key_password = "kp";  // tried after the store password
  k.mtls = true;
  auto cfg = Build(k);
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(cfg->client_cert_pem, Pem(client_) + Pem(ca_));
  // With the key password cleared only "wrong" is left to try, so the store cannot be opened.
  k.key_password = "";
  EXPECT_NE(Error(k).find("load keystore " + k.keystore_location + ": "), std::string::npos);
}

TEST_F(TlsConfigTest, JKSStores) {
  Options o;
  o.truststore_location = dir_.Write(
      "trust.jks",
      JKS({{"ca", Der(ca_), "", {}, ""}, {"other", Der(other_ca_), "", {}, ""}}, "changeit"));
  o.truststore_password = "changeit";
  auto trust = Build(o);
  ASSERT_TRUE(trust) << trust.error().Text();
  EXPECT_EQ(trust->ca_pem, Pem(ca_) + Pem(other_ca_));
  // The wrong password no longer reproduces the digest at the end of the file, which is how JKS
  // notices both a bad password and altered data.
  o.truststore_password = "wrong";
  EXPECT_EQ(Error(o), "load truststore " + o.truststore_location +
                          ": keystore was tampered with, or password was incorrect");

  // The chain inside a private-key entry does not count as trust: although the CA certificate is
  // in this file, it holds no trusted-certificate entry and is empty as a trust store.
  JKSEntry key_entry{"client", "", Pkcs8Der(client_key_), {Der(client_), Der(ca_)}, "storepw"};
  o.truststore_location = dir_.Write("keys-only.jks", JKS({key_entry}, "storepw"));
  o.truststore_password = "storepw";
  EXPECT_EQ(Error(o), "load truststore " + o.truststore_location + ": no certificates found");

  // Without a key password the key opens with the store password.
  Options k;
  k.keystore_location = o.truststore_location;
  k.keystore_password = "storepw";
  auto cfg = Build(k);
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(cfg->client_cert_pem, Pem(client_) + Pem(ca_));

  // Store and key now have different passwords. The file itself opens with "storepw", but the key
  // cannot be recovered until key_password supplies "keypw".
  key_entry.key_password = "keypw";
  k.keystore_location = dir_.Write("keypw.jks", JKS({key_entry}, "storepw"));
  EXPECT_NE(Error(k).find("cannot recover key"), std::string::npos);
  k.key_password = "keypw";
  EXPECT_TRUE(Build(k));

  // The key stays while its certificates go, and the error names the entry by its alias.
  key_entry.chain_der.clear();
  k.keystore_location = dir_.Write("nochain.jks", JKS({key_entry}, "storepw"));
  EXPECT_EQ(Error(k), "load keystore " + k.keystore_location +
                          ": private key entry client has no certificate chain");
  k.keystore_location =
      dir_.Write("certs-only.jks", JKS({{"ca", Der(ca_), "", {}, ""}}, "storepw"));
  EXPECT_EQ(Error(k), "load keystore " + k.keystore_location + ": no private key entry found");

  // The reader itself: magic number and aliases.
  std::string bad_magic = JKS({{"ca", Der(ca_), "", {}, ""}}, "x", 0xCECECECE);
  // The helper computes the digest over the changed magic number too, so the magic is the only
  // thing wrong with this data.
  auto loaded = JKSKeyStore::Load(bad_magic, "x");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("invalid magic"), std::string::npos);
  // The fields before the certificate take 39 bytes: 12 of header, 4 of tag, 4 of alias, 8 of
  // time, 7 for "X.509" and 4 of length. Cutting at 40 leaves one certificate byte, so the reader
  // runs out of data inside an entry.
  auto truncated = JKSKeyStore::Load(JKS({{"ca", Der(ca_), "", {}, ""}}, "x").substr(0, 40), "x");
  EXPECT_EQ(truncated.error().Text(), "damaged keystore: unexpected end of data");
}

TEST_F(TlsConfigTest, DamagedJKSDataFailsCleanly) {
  std::string full = JKS(
      {{"ca", Der(ca_), "", {}, ""}, {"client", "", Pkcs8Der(client_key_), {Der(client_)}, "pw"}},
      "pw");
  // The undamaged store has to load first, or the loops below would pass for the wrong reason.
  ASSERT_TRUE(JKSKeyStore::Load(full, "pw"));
  // Tries each shorter length, from the empty string up to one byte missing.
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(JKSKeyStore::Load(full.substr(0, n), "pw")) << n;
  }
  // Starts behind the 12-byte header and alters one byte in every seven. XOR with a nonzero value
  // is certain to change the byte, so even data that still parses fails the closing digest.
  for (size_t i = 12; i < full.size(); i += 7) {
    std::string flipped = full;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    EXPECT_FALSE(JKSKeyStore::Load(flipped, "pw")) << i;
  }
}

TEST_F(TlsConfigTest, HandshakeVerifiesTheChainAndHostNameAsConfigured) {
  TlsServer server(server_, server_key_);
  Options o;
  o.truststore_location = dir_.Write("ca.pem", Pem(ca_));

  // Blank algorithm: the chain is verified, any host name is accepted.
  auto chain_only = *Build(o);
  server.Accept();
  EXPECT_TRUE(Connect(chain_only, server.port(), "wrong.example"));
  EXPECT_TRUE(server.Wait().handshake);

  o.endpoint_identification_algorithm = "HTTPS";
  auto with_host = *Build(o);
  for (const char* host : {"localhost", "127.0.0.1"}) {
    server.Accept();
    Status st = Connect(with_host, server.port(), host);
    EXPECT_TRUE(st) << host << ": " << (st ? "" : st.error().Text());
    server.Wait();
  }
  server.Accept();
  Status wrong = Connect(with_host, server.port(), "wrong.example");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "hostname mismatch");
  // The client gives up during the handshake, so the server must not have seen it complete either.
  EXPECT_FALSE(server.Wait().handshake);

  // Another authority's trust store, and the system's roots, both refuse the server.
  Options other;
  other.truststore_location = dir_.Write("other.pem", Pem(other_ca_));
  Options system;
  // Neither set of options asks for a host name check, so the refusal can only come from the
  // chain. The test authority is made at run time and is in no system root store.
  for (const Options& refused : {other, system}) {
    server.Accept();
    EXPECT_FALSE(Connect(*Build(refused), server.port(), "localhost"));
    EXPECT_FALSE(server.Wait().handshake);
  }
}

TEST_F(TlsConfigTest, MutualTLSAndProtocolRange) {
  // Demands a client certificate issued by ca_. The TLS 1.2 limit also serves the last case, where
  // the client insists on 1.3.
  TlsServer server(server_, server_key_, ca_, TLS1_2_VERSION);
  Options o;
  o.truststore_location = dir_.Write("ca.pem", Pem(ca_));
  server.Accept();
  EXPECT_FALSE(Connect(*Build(o), server.port(), "localhost"));  // no client certificate
  EXPECT_FALSE(server.Wait().handshake);

  o.mtls = true;
  o.keystore_location = dir_.Write(
      "client.jks",
      JKS({{"client", "", Pkcs8Der(client_key_), {Der(client_), Der(ca_)}, "pw"}}, "pw"));
  o.keystore_password = "pw";
  auto cfg = Build(o);
  ASSERT_TRUE(cfg) << cfg.error().Text();
  server.Accept();
  Status st = Connect(*cfg, server.port(), "localhost");
  EXPECT_TRUE(st) << (st ? "" : st.error().Text());
  // The common name read on the server side proves that the certificate from the key store was
  // really sent.
  EXPECT_EQ(server.Wait().client_cn, "client");

  // Trust and key store are unchanged from the successful connection, so the missing common
  // version is what breaks this one.
  o.protocols = {"TLSv1.3"};  // the server stops at TLS 1.2
  server.Accept();
  EXPECT_FALSE(Connect(*Build(o), server.port(), "localhost"));
  EXPECT_FALSE(server.Wait().handshake);
}

// One GET with libcurl under the settings; the status, or the transfer's error.
Result<long> CurlGet(const ClientTLSConfig& cfg, const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // The unary plus turns the lambda into a plain function pointer, which a variadic C function
  // needs. Returning the full byte count tells libcurl that everything was taken; a smaller count
  // would abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  Status st = ApplyToCurl(curl, cfg);
  // If the settings could not be applied, the transfer is skipped but the handle is still cleaned
  // up. CURLE_OK is only a placeholder then, which is why st is checked before rc below.
  CURLcode rc = st ? curl_easy_perform(curl) : CURLE_OK;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  if (!st) return Fail(st.error());
  if (rc != CURLE_OK) return Fail(curl_easy_strerror(rc));
  if (body != "ok") return Fail("unexpected body " + body);
  return code;
}

TEST_F(TlsConfigTest, CurlHandlesTakeTheSettings) {
  TlsServer server(server_, server_key_, ca_, 0, true);
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  Options o;
  o.truststore_location = dir_.Write("trust.p12", Pkcs12TrustStore({ca_}, "pw", true));
  o.truststore_password = "pw";
  // No chain is included: the server already holds the authority, so the client's own certificate
  // is enough.
  o.keystore_location = dir_.Write("client.pfx", Pkcs12KeyStore(client_key_, client_, {}, "pw"));
  o.keystore_password = "pw";
  o.mtls = true;
  server.Accept();
  auto ok = CurlGet(*Build(o), url);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().Text());
  EXPECT_EQ(server.Wait().client_cn, "client");

  // Only the trust store changes. The client certificate is still good, so the transfer must fail
  // on the server's certificate.
  o.truststore_location = dir_.Write("other.pem", Pem(other_ca_));
  server.Accept();
  EXPECT_FALSE(CurlGet(*Build(o), url));
  EXPECT_FALSE(server.Wait().handshake);
}

}  // namespace
}  // namespace vorn::core::tlsconfig
