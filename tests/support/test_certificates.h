// Certificates made on the spot with libcrypto for TLS tests: a CA and leaf
// certificates it signs, for a host name or an IP address, valid now or
// already expired. Keys are P-256.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

// PEM text of one leaf certificate and of its private key, as leaf returns them; both are ordinary
// strings that own their bytes.
struct TestKeyPair {
  std::string certificatePem;
  std::string keyPem;
};

class TestCertificates {
 public:
  // Builds a self-signed CA: its issuer name is its own subject, it is signed with its own key and
  // carries serial 1. It is valid from an hour ago for 30 days. Version value 2 is X.509 v3, which
  // extensions need.
  explicit TestCertificates(const std::string& caName = "Orvenda Test CA") {
    m_caKey = EVP_EC_gen("P-256");
    m_ca = X509_new();
    X509_set_version(m_ca, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_ca), 1);
    X509_gmtime_adj(X509_getm_notBefore(m_ca), -3600);
    X509_gmtime_adj(X509_getm_notAfter(m_ca), 3600L * 24 * 30);
    X509_NAME* name = X509_get_subject_name(m_ca);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(caName.c_str()), -1, -1, 0);
    X509_set_issuer_name(m_ca, name);
    // The public key has to be set before the subject key identifier extension below, because its
    // "hash" value is computed from that key.
    X509_set_pubkey(m_ca, m_caKey);
    addExtension(m_ca, m_ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_ca, m_ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(m_ca, m_ca, NID_subject_key_identifier, "hash");
    X509_sign(m_ca, m_caKey, EVP_sha256());
  }
  // The class owns both raw libcrypto objects, which is why copying is deleted.
  ~TestCertificates() {
    X509_free(m_ca);
    EVP_PKEY_free(m_caKey);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string caPem() const { return toPem(m_ca); }

  // A leaf for `subjectAltName` ("IP:127.0.0.1", "DNS:example.test"),
  // valid from `notBeforeSeconds` to `notAfterSeconds` around now.
  TestKeyPair leaf(const std::string& subjectAltName, long notBeforeSeconds = -3600,
                   long notAfterSeconds = 3600L * 24) const {
    // Each call makes a fresh P-256 key. Serials count up from 2, so every leaf of one instance
    // gets its own serial and none repeats the CA's 1. A negative notAfterSeconds gives a
    // certificate that has already expired. The issuer name and the signing key both come from the
    // CA.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++m_serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterSeconds);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("leaf"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(m_ca));
    X509_set_pubkey(cert, key);
    addExtension(cert, m_ca, NID_subject_alt_name, subjectAltName);
    addExtension(cert, m_ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, m_ca, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, m_caKey, EVP_sha256());
    // Both PEM strings are taken before the certificate and key are freed.
    TestKeyPair pair{toPem(cert), keyToPem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return pair;
  }

 private:
  // The CA is passed as issuer context so that extensions can refer to it. A value the config
  // parser rejects yields no extension, and the certificate is left without it.
  static void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext) {
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }
  // The memory BIO's data pointer and length point into the BIO's own buffer, so the text is
  // copied into the string before BIO_free.
  static std::string toPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  }
  static std::string keyToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  }

  EVP_PKEY* m_caKey = nullptr;
  X509* m_ca = nullptr;
  // This field is mutable so that the const leaf can advance the serial.
  mutable long m_serial = 1;
};
