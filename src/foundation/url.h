// A URL split into scheme, host, port, path, query and fragment, with the
// path normalised ("." and ".." resolved). The HTTP client takes the host,
// port and request target from it.
#pragma once

#include <string>

#include "foundation/file_name.h"

class CUrl : public CFileName {
 public:
  explicit CUrl(const std::string& url, int charsetKind = 0);

  const std::string& getScheme() const { return m_scheme; }
  const std::string& getHost() const { return m_host; }
  // 0 when the URL names no port, -1 when its port is not a number in
  // 1-65535 (see isValid).
  int getPort() const;
  std::string getQuery(bool withoutQuestionMark = false) const;
  const std::string& getFragment() const { return m_fragment; }
  // Path and query: what an HTTP request line carries. The fragment stays
  // with the client and is never sent.
  std::string getRequestUri() const { return m_path + m_query; }
  // False when the port is not a number in 1-65535.
  bool isValid() const { return m_valid; }

  // Resolves "." and ".." components; ".." never climbs above the root.
  static std::string normalizePath(const std::string& path, char separator, int charsetKind);

 private:
  std::string m_scheme;
  std::string m_host;
  std::string m_port;
  std::string m_query;
  std::string m_fragment;
  bool m_valid = true;
};
