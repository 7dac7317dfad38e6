/*
 * Runs TLS over memory buffers rather than a socket: the caller feeds received bytes, calls
 * handshake, read or write, and sends whatever pendingOutput, peekOutput and consumeOutput hand
 * it. kWantIo means bytes must move before calling again. Client sessions share one context made
 * on first use, with TLS 1.2 or later, peer verification and default trust plus files from
 * addTlsTrustFile. Each server session owns a context holding the given certificate and key.
 */
#include "platform/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <mutex>

#include "platform/openssl_library.h"

namespace {

// Guards the creation of the shared client context and the loading of trust files into it.
std::mutex g_contextMutex;
SSL_CTX* g_clientContext = nullptr;

// Empties this thread's OpenSSL error queue, joining entries with "; ". Also called just to
// discard errors so a later call does not report them.
std::string drainErrors() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// Made once and kept for the process; when SSL_CTX_new fails nothing is stored and the next call
// tries again.
SSL_CTX* clientContext(std::string* error) {
  std::lock_guard<std::mutex> lock(g_contextMutex);
  if (g_clientContext) return g_clientContext;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    if (error) *error = drainErrors();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  g_clientContext = ctx;
  return ctx;
}

// OpenSSL is opened here, for the first session; without it no session can
// be made, and `error` tells why.
bool opensslMissing(std::string* error) {
  if (isOpensslAvailable()) return false;
  if (error) *error = opensslLoadFailure();
  return true;
}

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

struct CTlsSession::Impl {
  SSL* ssl = nullptr;
  SSL_CTX* ownContext = nullptr;  // server sessions only
  BIO* in = nullptr;              // records from the peer (owned by ssl)
  BIO* out = nullptr;             // records to the peer (owned by ssl)
};

CTlsSession::CTlsSession(Impl* impl) : m_impl(impl) {}

CTlsSession::~CTlsSession() {
  if (m_impl->ssl) SSL_free(m_impl->ssl);
  if (m_impl->ownContext) SSL_CTX_free(m_impl->ownContext);
  delete m_impl;
}

// On failure both BIOs are freed here, before SSL_set_bio would have owned them.
static bool attachBios(SSL* ssl, BIO** in, BIO** out) {
  *in = BIO_new(BIO_s_mem());
  *out = BIO_new(BIO_s_mem());
  if (!*in || !*out) {
    BIO_free(*in);
    BIO_free(*out);
    return false;
  }
  // An empty memory BIO reports "retry" rather than end of file.
  BIO_set_mem_eof_return(*in, -1);
  BIO_set_mem_eof_return(*out, -1);
  SSL_set_bio(ssl, *in, *out);
  return true;
}

std::unique_ptr<CTlsSession> CTlsSession::newClient(const std::string& host, std::string* error) {
  if (opensslMissing(error)) return nullptr;
  SSL_CTX* ctx = clientContext(error);
  if (!ctx) return nullptr;
  auto* impl = new Impl;
  // Owned from here, so each early return below frees whatever was already built.
  std::unique_ptr<CTlsSession> session(new CTlsSession(impl));
  impl->ssl = SSL_new(ctx);
  if (!impl->ssl || !attachBios(impl->ssl, &impl->in, &impl->out)) {
    if (error) *error = drainErrors();
    return nullptr;
  }
  bool ok;
  if (isIpLiteral(host)) {
    // IP literals are checked against the certificate's IP entries; SNI
    // carries names only.
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl->ssl), host.c_str()) == 1;
  } else {
    ok = SSL_set1_host(impl->ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(impl->ssl, host.c_str()) == 1;
  }
  if (!ok) {
    // Says only whether the host was empty; otherwise the text ends in "host name".
    if (error) *error = "cannot check the peer against host " + std::string(host.empty() ? "(empty)" : "name");
    drainErrors();
    return nullptr;
  }
  SSL_set_connect_state(impl->ssl);
  return session;
}

std::unique_ptr<CTlsSession> CTlsSession::newServer(const std::string& certificatePem,
                                                    const std::string& keyPem, std::string* error) {
  if (opensslMissing(error)) return nullptr;
  auto* impl = new Impl;
  std::unique_ptr<CTlsSession> session(new CTlsSession(impl));
  impl->ownContext = SSL_CTX_new(TLS_server_method());
  if (!impl->ownContext) {
    if (error) *error = drainErrors();
    return nullptr;
  }
  BIO* certBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(certBio);
  BIO_free(keyBio);
  bool ok = cert && key && SSL_CTX_use_certificate(impl->ownContext, cert) == 1 &&
            SSL_CTX_use_PrivateKey(impl->ownContext, key) == 1;
  // Released whether or not loading worked; on success the context holds its own references, and
  // both calls accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (ok) impl->ssl = SSL_new(impl->ownContext);
  if (!ok || !impl->ssl || !attachBios(impl->ssl, &impl->in, &impl->out)) {
    if (error) *error = drainErrors();
    return nullptr;
  }
  SSL_set_accept_state(impl->ssl);
  return session;
}

void CTlsSession::feed(const void* data, size_t length) {
  // Only appends ciphertext to the input buffer; nothing is decrypted until handshake or read
  // runs.
  if (length) BIO_write(m_impl->in, data, static_cast<int>(length));
}

size_t CTlsSession::pendingOutput() const { return BIO_ctrl_pending(m_impl->out); }

// Copies from the front of the output buffer without removing anything, so after a partial send
// the caller passes the count actually sent to consumeOutput.
size_t CTlsSession::peekOutput(void* data, size_t length) const {
  char* p = nullptr;
  long available = BIO_get_mem_data(m_impl->out, &p);
  if (available <= 0) return 0;
  size_t n = std::min(length, static_cast<size_t>(available));
  std::copy(p, p + n, static_cast<char*>(data));
  return n;
}

void CTlsSession::consumeOutput(size_t length) {
  char scratch[4096];
  while (length) {
    // Reads and discards in steps of at most 4096 bytes, stopping early when the buffer runs
    // empty.
    int step = static_cast<int>(std::min(length, sizeof scratch));
    int r = BIO_read(m_impl->out, scratch, step);
    if (r <= 0) break;
    length -= static_cast<size_t>(r);
  }
}

// Want-read and want-write both become kWantIo. Other errors take the queue's text, or "TLS
// failure" when it is empty, plus the verification reason, such as " (certificate has expired)".
CTlsSession::Result CTlsSession::classify(int ret) {
  int e = SSL_get_error(m_impl->ssl, ret);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return kWantIo;
  if (e == SSL_ERROR_ZERO_RETURN) return kClosed;
  m_errorText = drainErrors();
  if (m_errorText.empty()) m_errorText = "TLS failure";
  long verify = SSL_get_verify_result(m_impl->ssl);
  if (verify != X509_V_OK) m_errorText += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
  return kFailed;
}

CTlsSession::Result CTlsSession::handshake() {
  ERR_clear_error();
  int r = SSL_do_handshake(m_impl->ssl);
  if (r == 1) return kDone;
  return classify(r);
}

bool CTlsSession::isHandshakeDone() const { return SSL_is_init_finished(m_impl->ssl) == 1; }

CTlsSession::Result CTlsSession::write(const void* data, size_t length, size_t* done) {
  *done = 0;
  if (length == 0) return kDone;
  ERR_clear_error();
  size_t n = 0;
  int r = SSL_write_ex(m_impl->ssl, data, length, &n);
  if (r == 1) {
    *done = n;
    return kDone;
  }
  return classify(r);
}

CTlsSession::Result CTlsSession::read(void* data, size_t length, size_t* done) {
  *done = 0;
  ERR_clear_error();
  size_t n = 0;
  // On success done holds the plaintext byte count; the peer's close_notify comes back as kClosed.
  int r = SSL_read_ex(m_impl->ssl, data, length, &n);
  if (r == 1) {
    *done = n;
    return kDone;
  }
  return classify(r);
}

void CTlsSession::shutdown() {
  ERR_clear_error();
  // Queues a close_notify in the output buffer for the caller to send; its result and any errors
  // are ignored.
  SSL_shutdown(m_impl->ssl);
  drainErrors();
}

long CTlsSession::verifyResult() const { return SSL_get_verify_result(m_impl->ssl); }

// Adds the PEM file's certificates to the shared client context's trust. True means failure: no
// OpenSSL, no context, or the file did not load.
bool addTlsTrustFile(const std::string& pemPath) {
  std::string error;
  if (opensslMissing(&error)) return true;
  SSL_CTX* ctx = clientContext(&error);
  if (!ctx) return true;
  // Locked again, since clientContext has released the lock by the time it returns.
  std::lock_guard<std::mutex> lock(g_contextMutex);
  return SSL_CTX_load_verify_locations(ctx, pemPath.c_str(), nullptr) != 1;
}
