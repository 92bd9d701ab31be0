/*
 * Creates a small certificate chain with OpenSSL and writes it as five PEM files. WriteTestCerts
 * makes three P-256 keys, issues a self-signed CA, then has the CA's key sign the server and
 * client certificates. The paths are returned only if each file was written, and the OpenSSL
 * objects are freed either way. The certificates expire after seven days, so a folder of them
 * cannot be kept for long.
 */
#include "tests/kafka_broker/test_certs.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace vorn::testing::kafka {
namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so ext is still owned here and must be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

// A certificate for `key` named `cn`, signed by `issuer`/`issuer_key` (itself when null).
X509* Issue(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial,
            const char* san) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which tolerates a peer whose clock runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 7);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A self-signed certificate copies its own subject, so the CN has to be added before this.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  AddExt(cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) AddExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (san) AddExt(cert, signer, NID_subject_alt_name, san);
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // A non-null cert selects the certificate; otherwise the key is written, without encryption.
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  return ok;
}

}  // namespace

TestCerts WriteTestCerts(const std::string& dir) {
  TestCerts t{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/client.pem", dir + "/client.key"};
  EVP_PKEY* ca_key = NewKey();
  EVP_PKEY* server_key = NewKey();
  EVP_PKEY* client_key = NewKey();
  X509* ca = Issue(ca_key, "vorn test CA", nullptr, nullptr, true, 1, nullptr);
  X509* server = Issue(server_key, "127.0.0.1", ca, ca_key, false, 2, "IP:127.0.0.1,DNS:localhost");
  X509* client = Issue(client_key, "vorn test client", ca, ca_key, false, 3, nullptr);
  // Stops at the first failure; files written before it stay in the folder although the returned
  // paths are empty.
  bool ok = ca_key && server_key && client_key && WritePem(t.ca, ca, nullptr) && WritePem(t.server_cert, server, nullptr) &&
            WritePem(t.server_key, nullptr, server_key) && WritePem(t.client_cert, client, nullptr) &&
            WritePem(t.client_key, nullptr, client_key);
  X509_free(ca);
  X509_free(server);
  X509_free(client);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(server_key);
  EVP_PKEY_free(client_key);
  return ok ? t : TestCerts{};
}

}  // namespace vorn::testing::kafka
