// OpenSSL opened on first use (see openssl_library.h).
//
// The engine is not linked against OpenSSL: this file defines every OpenSSL
// function the engine calls, under OpenSSL's own name and with its exact
// signature (the compiler checks each against OpenSSL's headers), as a
// forwarder to the real function, looked up with dlsym when the libraries
// are first opened.
//
// Calling another OpenSSL function takes one line in
// ORVENDA_OPENSSL_FUNCTIONS:
//   X(library, result type, name, (parameters as declared), (arguments), answer)
// where the answer is what the forwarder gives without OpenSSL: what the
// function itself answers on failure (null, 0, -1), after clearing its
// output parameters; empty for void functions. A function missing from the
// table is an undefined reference at link time, so none can be forgotten.
// Macros of the headers name the functions they expand to
// (SSL_set_tlsext_host_name and SSL_set_min_proto_version are SSL_ctrl,
// BIO_set_mem_eof_return and BIO_get_mem_data are BIO_ctrl).
#include "platform/openssl_library.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <iterator>
#include <string>

#include "platform/lazy_library.h"

namespace {

// In the order they are opened: libssl needs libcrypto.
enum Library { kCrypto, kSsl, kLibraryCount };

#define ORVENDA_OPENSSL_STRING(value) ORVENDA_OPENSSL_STRING2(value)
#define ORVENDA_OPENSSL_STRING2(value) #value

// The sonames of the OpenSSL whose headers this file was compiled with.
const char* const kSonames[kLibraryCount] = {
    "libcrypto.so." ORVENDA_OPENSSL_STRING(OPENSSL_SHLIB_VERSION),
    "libssl.so." ORVENDA_OPENSSL_STRING(OPENSSL_SHLIB_VERSION),
};

using lazy_answers::clearOutputs;
using lazy_answers::clearText;

}  // namespace

// clang-format off
#define ORVENDA_OPENSSL_FUNCTIONS(X) \
  /* libcrypto */ \
  X(kCrypto, unsigned long, ERR_get_error, (void), (), 0) \
  X(kCrypto, void, ERR_clear_error, (void), (), ) \
  X(kCrypto, void, ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len), clearText(buf, len)) \
  X(kCrypto, const BIO_METHOD*, BIO_s_mem, (void), (), nullptr) \
  X(kCrypto, BIO*, BIO_new, (const BIO_METHOD* type), (type), nullptr) \
  X(kCrypto, BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len), nullptr) \
  X(kCrypto, int, BIO_free, (BIO* a), (a), 0) \
  X(kCrypto, int, BIO_read, (BIO* b, void* data, int dlen), (b, data, dlen), -1) \
  X(kCrypto, int, BIO_write, (BIO* b, const void* data, int dlen), (b, data, dlen), -1) \
  X(kCrypto, long, BIO_ctrl, (BIO* bp, int cmd, long larg, void* parg), (bp, cmd, larg, parg), 0) \
  X(kCrypto, size_t, BIO_ctrl_pending, (BIO* b), (b), 0) \
  X(kCrypto, X509*, PEM_read_bio_X509, (BIO* out, X509** x, pem_password_cb* cb, void* u), (out, x, cb, u), nullptr) \
  X(kCrypto, EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO* out, EVP_PKEY** x, pem_password_cb* cb, void* u), (out, x, cb, u), nullptr) \
  X(kCrypto, void, X509_free, (X509* a), (a), ) \
  X(kCrypto, void, EVP_PKEY_free, (EVP_PKEY* pkey), (pkey), ) \
  X(kCrypto, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM* param, const char* ipasc), (param, ipasc), 0) \
  X(kCrypto, const char*, X509_verify_cert_error_string, (long n), (n), "") \
  /* libssl */ \
  X(kSsl, const SSL_METHOD*, TLS_client_method, (void), (), nullptr) \
  X(kSsl, const SSL_METHOD*, TLS_server_method, (void), (), nullptr) \
  X(kSsl, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth), nullptr) \
  X(kSsl, void, SSL_CTX_free, (SSL_CTX* ctx), (ctx), ) \
  X(kSsl, long, SSL_CTX_ctrl, (SSL_CTX* ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg), 0) \
  X(kSsl, void, SSL_CTX_set_verify, (SSL_CTX* ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback), ) \
  X(kSsl, int, SSL_CTX_set_default_verify_paths, (SSL_CTX* ctx), (ctx), 0) \
  X(kSsl, int, SSL_CTX_load_verify_locations, (SSL_CTX* ctx, const char* CAfile, const char* CApath), (ctx, CAfile, CApath), 0) \
  X(kSsl, int, SSL_CTX_use_certificate, (SSL_CTX* ctx, X509* x), (ctx, x), 0) \
  X(kSsl, int, SSL_CTX_use_PrivateKey, (SSL_CTX* ctx, EVP_PKEY* pkey), (ctx, pkey), 0) \
  X(kSsl, SSL*, SSL_new, (SSL_CTX* ctx), (ctx), nullptr) \
  X(kSsl, void, SSL_free, (SSL* ssl), (ssl), ) \
  X(kSsl, long, SSL_ctrl, (SSL* ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg), 0) \
  X(kSsl, void, SSL_set_bio, (SSL* s, BIO* rbio, BIO* wbio), (s, rbio, wbio), ) \
  X(kSsl, X509_VERIFY_PARAM*, SSL_get0_param, (SSL* ssl), (ssl), nullptr) \
  X(kSsl, int, SSL_set1_host, (SSL* s, const char* hostname), (s, hostname), 0) \
  X(kSsl, void, SSL_set_connect_state, (SSL* s), (s), ) \
  X(kSsl, void, SSL_set_accept_state, (SSL* s), (s), ) \
  X(kSsl, int, SSL_do_handshake, (SSL* s), (s), -1) \
  X(kSsl, int, SSL_is_init_finished, (const SSL* s), (s), 0) \
  X(kSsl, int, SSL_read_ex, (SSL* ssl, void* buf, size_t num, size_t* readbytes), (ssl, buf, num, readbytes), (clearOutputs(readbytes), 0)) \
  X(kSsl, int, SSL_write_ex, (SSL* s, const void* buf, size_t num, size_t* written), (s, buf, num, written), (clearOutputs(written), 0)) \
  X(kSsl, int, SSL_shutdown, (SSL* s), (s), -1) \
  X(kSsl, int, SSL_get_error, (const SSL* s, int ret_code), (s, ret_code), SSL_ERROR_SSL) \
  X(kSsl, long, SSL_get_verify_result, (const SSL* ssl), (ssl), X509_V_ERR_UNSPECIFIED)
// clang-format on

namespace {

enum Function {
#define ORVENDA_OPENSSL_ENUM(library, result, name, parameters, arguments, answer) kFunction_##name,
  ORVENDA_OPENSSL_FUNCTIONS(ORVENDA_OPENSSL_ENUM)
#undef ORVENDA_OPENSSL_ENUM
      kFunctionCount
};

constexpr CLazyLibraries::Function kFunctions[kFunctionCount] = {
#define ORVENDA_OPENSSL_ENTRY(library, result, name, parameters, arguments, answer) {library, #name},
    ORVENDA_OPENSSL_FUNCTIONS(ORVENDA_OPENSSL_ENTRY)
#undef ORVENDA_OPENSSL_ENTRY
};

CLazyLibraries& openssl() {
  // Never destroyed: static objects may call the library from their
  // destructors, after this one's would have run.
  static CLazyLibraries* const libraries = [] {
    auto* set = new CLazyLibraries(
        "OpenSSL", "https requests cannot be made",
        std::vector<std::string>(std::begin(kSonames), std::end(kSonames)), kFunctions, kFunctionCount);
    // Its users tell only the game's log; a player sees this.
    set->tellFailureOnStderr();
    return set;
  }();
  return *libraries;
}

}  // namespace

// The forwarders stay inside the program (no library binds to them, even
// in programs that also link OpenSSL directly).
#pragma GCC visibility push(hidden)
#define ORVENDA_OPENSSL_FORWARDER(library, result, name, parameters, arguments, answer)            \
  extern "C" result name parameters {                                                              \
    auto* const function = reinterpret_cast<decltype(&name)>(openssl().resolve(kFunction_##name)); \
    if (function == nullptr) return answer;                                                        \
    return function arguments;                                                                     \
  }
ORVENDA_OPENSSL_FUNCTIONS(ORVENDA_OPENSSL_FORWARDER)
#undef ORVENDA_OPENSSL_FORWARDER
#pragma GCC visibility pop

bool isOpensslAvailable() { return openssl().isAvailable(); }

std::string opensslLoadFailure() { return openssl().failure(); }

std::vector<std::string> getOpensslLibraryNames() { return openssl().names(); }

void setOpensslLibraryNames(const std::vector<std::string>& names) { openssl().setNames(names); }
