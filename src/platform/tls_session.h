// One TLS connection's state machine (OpenSSL 3), fed and drained through
// memory buffers: the caller moves the encrypted records between the
// session and its non-blocking socket, so every send keeps MSG_NOSIGNAL and
// nothing here ever waits.
//
// Client sessions always verify the peer: TLS 1.2 at least, the system's
// certificate store, the host name (with SNI) or the IP literal checked
// against the certificate. Nothing turns verification off.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CTlsSession {
 public:
  enum Result {
    kDone = 0,      // handshake finished / bytes moved
    kWantIo = 1,    // needs more records from the peer (or to send its own)
    kFailed = 2,    // the session is dead; see verifyResult and errorText
    kClosed = 3,    // the peer sent close_notify
  };

  // A client session for `host` (a name or an IP literal). Null when the
  // context cannot be made (OpenSSL missing from the machine included);
  // `error` then tells why.
  static std::unique_ptr<CTlsSession> newClient(const std::string& host, std::string* error);
  // A server session from PEM texts (the loopback test server uses it).
  static std::unique_ptr<CTlsSession> newServer(const std::string& certificatePem,
                                                const std::string& keyPem, std::string* error);

  ~CTlsSession();
  CTlsSession(const CTlsSession&) = delete;
  CTlsSession& operator=(const CTlsSession&) = delete;

  // Records that arrived from the peer.
  void feed(const void* data, size_t length);
  // Records waiting to go to the peer.
  size_t pendingOutput() const;
  // Copies up to `length` waiting bytes without removing them.
  size_t peekOutput(void* data, size_t length) const;
  void consumeOutput(size_t length);

  Result handshake();
  bool isHandshakeDone() const;
  // Encrypts up to `length` bytes; `done` gets how many were taken.
  Result write(const void* data, size_t length, size_t* done);
  // Decrypts up to `length` bytes; `done` gets how many arrived.
  Result read(void* data, size_t length, size_t* done);
  // Queues a close_notify.
  void shutdown();

  // The certificate check's verdict (X509_V_OK is 0).
  long verifyResult() const;
  // OpenSSL's own text for the last failure.
  const std::string& errorText() const { return m_errorText; }

 private:
  struct Impl;
  explicit CTlsSession(Impl* impl);
  Result classify(int ret);
  Impl* m_impl;
  std::string m_errorText;
};

// Adds a PEM file of trusted certificates to the one client context, on top
// of the system's store. Only tests call it, for their own CA. True on
// failure.
[[nodiscard]] bool addTlsTrustFile(const std::string& pemPath);
