// OpenSSL opened for the first TLS session: without it no session is made
// and the reason is the session's error; with it back, sessions work again.
#include "platform/openssl_library.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "platform/tls_session.h"

namespace {

// Each test starts and ends with the real libraries (and nothing opened).
class OpensslLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { setOpensslLibraryNames({}); }
  void TearDown() override { setOpensslLibraryNames({}); }
};

TEST_F(OpensslLibraryTest, OpensTheSonamesOfTheHeadersBuiltAgainst) {
  const std::string version = std::to_string(OPENSSL_VERSION_MAJOR);
  EXPECT_EQ((std::vector<std::string>{"libcrypto.so." + version, "libssl.so." + version}),
            getOpensslLibraryNames());
  ASSERT_TRUE(isOpensslAvailable()) << opensslLoadFailure();
  EXPECT_EQ("", opensslLoadFailure());
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(1, SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION));
  SSL_CTX_free(context);
  std::string why;
  EXPECT_NE(nullptr, CTlsSession::newClient("example.test", &why)) << why;
}

TEST_F(OpensslLibraryTest, WithoutEitherLibraryNoSessionIsMadeAndTheErrorSaysWhy) {
  // Made while OpenSSL is there: the client context stays, and still no
  // session may come of it once the libraries are gone.
  std::string why;
  ASSERT_NE(nullptr, CTlsSession::newClient("example.test", &why)) << why;
  const std::vector<std::string> real = getOpensslLibraryNames();
  ASSERT_EQ(2u, real.size());
  for (size_t missing = 0; missing < real.size(); ++missing) {
    std::vector<std::string> names = real;
    names[missing] = "liborvenda-missing-" + std::to_string(missing) + ".so.3";
    SCOPED_TRACE(names[missing]);
    setOpensslLibraryNames(names);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(isOpensslAvailable());
    EXPECT_FALSE(isOpensslAvailable());
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string failure = opensslLoadFailure();
    // Once on standard error, whatever the game logs.
    EXPECT_EQ("orvenda: " + failure + "\n", told);
    EXPECT_EQ(0u, failure.find("OpenSSL cannot be loaded (")) << failure;
    EXPECT_NE(std::string::npos, failure.find(names[missing])) << failure;
    EXPECT_NE(std::string::npos, failure.find("https requests cannot be made")) << failure;
    EXPECT_EQ(std::string::npos, failure.find('\n')) << failure;

    why.clear();
    EXPECT_EQ(nullptr, CTlsSession::newClient("example.test", &why));
    EXPECT_EQ(failure, why);
    why.clear();
    EXPECT_EQ(nullptr, CTlsSession::newServer("certificate", "key", &why));
    EXPECT_EQ(failure, why);
    EXPECT_TRUE(addTlsTrustFile("/nonexistent/ca.pem"));

    // Each call answers as the function does when it fails.
    EXPECT_EQ(0ul, ERR_get_error()) << "a loop draining errors must end";
    EXPECT_EQ(nullptr, SSL_CTX_new(TLS_client_method()));
    size_t done = 7;
    EXPECT_EQ(0, SSL_read_ex(nullptr, nullptr, 0, &done));
    EXPECT_EQ(0u, done);
    char text[8] = "unset";
    ERR_error_string_n(1, text, sizeof text);
    EXPECT_STREQ("", text);
  }
  // The real names again: sessions are made.
  setOpensslLibraryNames({});
  why.clear();
  EXPECT_NE(nullptr, CTlsSession::newClient("example.test", &why)) << why;
}

}  // namespace
