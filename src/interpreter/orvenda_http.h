// The script's HTTP requests ([httpget], [httppost]): one at a time, polled
// once per frame in the status HTTP, the answer's status code and body (or
// an error text) stored in two variables the tag names, then the tag's
// event run. The game never waits for the network.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/script_block.h"

class COrvenda;
class CHttpSocket;

class COrvendaHttp {
 public:
  // The local IPv4 address the machine would use to reach the outside
  // ("" when none); replaceable so that tests decide it.
  using Ipv4Probe = std::function<std::string()>;
  static void setIpv4Probe(Ipv4Probe probe);

  explicit COrvendaHttp(COrvenda* engine);
  virtual ~COrvendaHttp();
  COrvendaHttp(const COrvendaHttp&) = delete;
  COrvendaHttp& operator=(const COrvendaHttp&) = delete;

  // True when a request is already pending (the tag is ignored); else
  // starts one and returns false.
  [[nodiscard]] bool sendRequest(const CScriptBlock& tag);
  // True when no request is pending; else advances it and returns false.
  virtual bool poll();
  // Drops the pending request without storing a result.
  virtual void cancelRequest();

  // No usable IPv4: requests to IPv4 literals go through the NAT64 prefix.
  bool isIpv6Only() const { return ipv6Only; }
  // Time limits for connecting and for silence (tests shorten them).
  void setTimeLimits(int connectMs, int idleMs) {
    connectLimitMs = connectMs;
    idleLimitMs = idleMs;
  }

 private:
  // Stores the result (message texts are UTF-8 literals of the engine) and
  // runs the pending tag's event.
  void setResult(int code, const char* text);
  void fail(int code, const char* message);

  COrvenda* engine;
  bool ipv6Only = false;
  std::shared_ptr<CHttpSocket> socket;
  CScriptBlock pendingTag;
  int connectLimitMs;
  int idleLimitMs;
};
