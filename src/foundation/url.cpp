/*
 * Splits a URL by string positions alone: the scheme up to "://" (kept with it), the authority up
 * to the first "/", "?" or "#", then path, query and fragment. The whole URL also goes to
 * CFileName with "/" as separator. Only the port is checked: a bad port clears m_valid, and
 * getPort then reports -1.
 */
#include "foundation/url.h"

#include <vector>

#include "foundation/text_helpers.h"

CUrl::CUrl(const std::string& url, int charsetKind) : CFileName(url, '/', charsetKind) {
  size_t authorityStart = 0;
  size_t schemeEnd = url.find("://");
  if (schemeEnd != std::string::npos) {
    m_scheme = url.substr(0, schemeEnd + 3);
    authorityStart = schemeEnd + 3;
  }
  // The authority ends at the first "/", "?" or "#".
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // Credentials in "user:password@host" are dropped: they must reach
  // neither the host name nor any log line.
  size_t at = authority.rfind('@');
  // The last "@" ends the credentials, so an "@" inside a password goes with them.
  if (at != std::string::npos) authority.erase(0, at + 1);

  m_host = authority;
  bool hasPort = false;
  // A bracketed host loses its brackets and takes a port only right after "]"; without "]" it
  // stays as it is, bracket included.
  if (!m_host.empty() && m_host[0] == '[') {
    size_t close = m_host.find(']', 1);
    if (close != std::string::npos) {
      if (close + 1 < m_host.size() && m_host[close + 1] == ':') {
        m_port = m_host.substr(close + 2);
        hasPort = true;
      }
      m_host = m_host.substr(1, close - 1);
    }
  } else {
    // Otherwise the first ":" starts the port; "host:" leaves an empty port, which stays valid and
    // reads as 0.
    size_t colon = m_host.find(':');
    if (colon != std::string::npos) {
      m_port = m_host.substr(colon + 1);
      m_host.erase(colon);
      hasPort = true;
    }
  }
  if (hasPort && !m_port.empty()) {
    long value = 0;
    for (char c : m_port) {
      // Stopping once value passes 65535 keeps it from overflowing; "0", "70000" or any non-digit
      // clear m_valid.
      if (c < '0' || c > '9' || value > 65535) {
        value = -1;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) m_valid = false;
  }

  // Path up to the first "?" or "#", query up to the first "#", fragment to
  // the end. A URL without a path asks for the root.
  size_t pathEnd = url.find_first_of("?#", authorityEnd);
  if (pathEnd == std::string::npos) pathEnd = url.size();
  std::string path = url.substr(authorityEnd, pathEnd - authorityEnd);
  m_path = path.empty() ? std::string("/") : normalizePath(path, '/', charsetKind);
  if (pathEnd < url.size()) {
    size_t hash = url.find('#', pathEnd);
    if (url[pathEnd] == '?') {
      // Query and fragment keep their "?" and "#"; a "#" before any "?" leaves no query.
      m_query = url.substr(pathEnd, hash == std::string::npos ? std::string::npos : hash - pathEnd);
    }
    if (hash != std::string::npos) m_fragment = url.substr(hash);
  }
}

int CUrl::getPort() const {
  if (!m_valid) return -1;
  if (m_port.empty()) return 0;
  // m_port here holds only digits in 1-65535, since the constructor cleared m_valid otherwise.
  return std::stoi(m_port);
}

std::string CUrl::getQuery(bool withoutQuestionMark) const {
  if (withoutQuestionMark && !m_query.empty()) return m_query.substr(1);
  return m_query;
}

std::string CUrl::normalizePath(const std::string& path, char separator, int charsetKind) {
  std::vector<std::string> parts;
  std::string current;
  const bool rooted = !path.empty() && path[0] == separator;
  // Example: "/a/./b/../c" gives the parts "", "a", "c" and so "/a/c"; "/.." keeps the root's
  // empty part and gives "/".
  auto take = [&](bool atEnd) {
    if (current == ".") {
    } else if (current == "..") {
      // The empty first component of a rooted path is the root itself.
      if (!parts.empty() && !(rooted && parts.size() == 1)) parts.pop_back();
    } else if (!(atEnd && current.empty())) {
      // Empty parts from doubled separators are kept; a final empty one, from a trailing
      // separator, is left to the check below.
      parts.push_back(current);
    }
    current.clear();
  };
  int extra = 0;
  for (size_t i = 0; i < path.size();) {
    if (isLeadByte(static_cast<unsigned char>(path[i]), &extra, charsetKind)) {
      size_t n = static_cast<size_t>(extra) + 1;
      current.append(path, i, n);  // clipped at the end by append
      i += n;
      continue;
    }
    if (path[i] == separator) {
      take(false);
    } else {
      current += path[i];
    }
    ++i;
  }
  take(true);
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += separator;
    out += parts[k];
  }
  if (path.empty() || path.back() == separator || (rooted && parts.size() == 1)) out += separator;
  return out;
}
