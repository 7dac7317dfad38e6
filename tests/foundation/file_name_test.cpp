#include "foundation/file_name.h"

#include <gtest/gtest.h>

#include "foundation/url.h"
#include "platform/lead_bytes.h"
#include "platform/native_path.h"

namespace {

TEST(FileName, PartsTable) {
  struct Case {
    std::string path;
    std::string directory, directoryWithSeparator, fileName, extension, baseName, withoutExtension;
  } cases[] = {
      {"C:\\game\\data\\bg.png", "C:\\game\\data", "C:\\game\\data\\", "bg.png", "png", "bg", "C:\\game\\data\\bg"},
      {"archive.tar.gz", "", "", "archive.tar.gz", "gz", "archive.tar", "archive.tar"},
      {"noext", "", "", "noext", "", "noext", "noext"},
      {".png", "", "", ".png", "png", "", ""},
      {"a.b\\c", "a.b", "a.b\\", "c", "", "c", "a.b\\c"},
      {"a/b.png", "", "", "a/b.png", "png", "a/b", "a/b"},
      // 表 is 95 5C: its trail byte is not a separator.
      {"\x95\x5C.png", "", "", "\x95\x5C.png", "png", "\x95\x5C", "\x95\x5C"},
      {"d\\\x95\x5C\\x", "d\\\x95\x5C", "d\\\x95\x5C\\", "x", "", "x", "d\\\x95\x5C\\x"},
      // A lead byte at the very end stays with the name.
      {"d\\a\x95", "d", "d\\", "a\x95", "", "a\x95", "d\\a\x95"},
  };
  for (const Case& c : cases) {
    CFileName f(c.path);
    EXPECT_EQ(c.path, f.getPath());
    EXPECT_EQ(c.directory, f.getDirectory()) << c.path;
    EXPECT_EQ(c.directoryWithSeparator, f.getDirectoryWithSeparator()) << c.path;
    EXPECT_EQ(c.fileName, f.getFileName()) << c.path;
    EXPECT_EQ(c.extension, f.getExtension()) << c.path;
    EXPECT_EQ(c.baseName, f.getBaseName()) << c.path;
    EXPECT_EQ(c.withoutExtension, f.getPathWithoutExtension()) << c.path;
  }
}

TEST(FileName, Utf8NamesUseTheirOwnCharsetKind) {
  // In UTF-8 no multibyte byte equals "\", so 0x95 0x5C is a stray byte and
  // a separator.
  CFileName f("\x95\\a.png", '\\', 2);
  EXPECT_EQ("\x95", f.getDirectory());
  EXPECT_EQ("a.png", f.getFileName());
}

TEST(FileName, TakesTheCharsetOfTheGamesFileNamesByDefault) {
  // あ is E3 81 82: read as Shift_JIS, 82 would take the "." with it.
  setFileNameCharsetKind(kCharsetUtf8);
  const CFileName utf8("dir\\あ.png");
  setFileNameCharsetKind(kCharsetShiftJis);
  EXPECT_EQ("png", utf8.getExtension());
  EXPECT_EQ("あ.png", utf8.getFileName());
  EXPECT_EQ(kCharsetUtf8, utf8.getCharsetKind());
  EXPECT_EQ(kCharsetShiftJis, CFileName("dir\\a.png").getCharsetKind());
}

TEST(Url, PartsTable) {
  struct Case {
    std::string url;
    std::string scheme, host;
    int port;
    std::string path, query, fragment, requestUri;
  } cases[] = {
      {"abc://server:8080/a/./b/../c?x=1#top", "abc://", "server", 8080, "/a/c", "?x=1", "#top", "/a/c?x=1"},
      {"abc://[::1]:80/x", "abc://", "::1", 80, "/x", "", "", "/x"},
      {"abc://[::1]/x", "abc://", "::1", 0, "/x", "", "", "/x"},
      {"abc://server/", "abc://", "server", 0, "/", "", "", "/"},
      {"abc://server/a/", "abc://", "server", 0, "/a/", "", "", "/a/"},
      {"abc://server//a", "abc://", "server", 0, "//a", "", "", "//a"},
      // ".." never climbs above the root.
      {"abc://server/../a", "abc://", "server", 0, "/a", "", "", "/a"},
      {"abc://server/a/../../..", "abc://", "server", 0, "/", "", "", "/"},
      // The fragment starts at the first "#", and a "?" after it is part of it.
      {"abc://server/p#f?q", "abc://", "server", 0, "/p", "", "#f?q", "/p"},
      {"abc://server/p?a#b#c", "abc://", "server", 0, "/p", "?a", "#b#c", "/p?a"},
      // The authority ends at "?" or "#" too; a URL without a path asks for "/".
      {"abc://server", "abc://", "server", 0, "/", "", "", "/"},
      {"abc://server?x", "abc://", "server", 0, "/", "?x", "", "/?x"},
      {"abc://server#x", "abc://", "server", 0, "/", "", "#x", "/"},
      {"server:81/a", "", "server", 81, "/a", "", "", "/a"},
      // Credentials are dropped.
      {"abc://user:pw@server:82/a", "abc://", "server", 82, "/a", "", "", "/a"},
      {"abc://a@b@server/a", "abc://", "server", 0, "/a", "", "", "/a"},
      // ".." removes a multibyte component whole.
      {"abc://s/\x95\x5C/..", "abc://", "s", 0, "/", "", "", "/"},
  };
  for (const Case& c : cases) {
    CUrl u(c.url);
    EXPECT_TRUE(u.isValid()) << c.url;
    EXPECT_EQ(c.scheme, u.getScheme()) << c.url;
    EXPECT_EQ(c.host, u.getHost()) << c.url;
    EXPECT_EQ(c.port, u.getPort()) << c.url;
    EXPECT_EQ(c.path, u.getPath()) << c.url;
    EXPECT_EQ(c.query, u.getQuery()) << c.url;
    EXPECT_EQ(c.fragment, u.getFragment()) << c.url;
    EXPECT_EQ(c.requestUri, u.getRequestUri()) << c.url;
  }
  CUrl q("abc://server/a/b.cgi?x=1");
  EXPECT_EQ("x=1", q.getQuery(true));
  EXPECT_EQ("b.cgi", q.getFileName());
  EXPECT_EQ("", CUrl("abc://s/").getQuery(true));
}

TEST(Url, PortsOutsideTheRangeAreErrors) {
  for (const char* url : {"abc://s:0/", "abc://s:65536/", "abc://s:4294967376/", "abc://s:-1/", "abc://s:8x/",
                          "abc://[::1]:99999/"}) {
    CUrl u(url);
    EXPECT_FALSE(u.isValid()) << url;
    EXPECT_EQ(-1, u.getPort()) << url;
  }
  EXPECT_EQ(65535, CUrl("abc://s:65535/").getPort());
}

}  // namespace
