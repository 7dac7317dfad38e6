#include "net/server_socket.h"

#include <algorithm>
#include <chrono>

#include "platform/socket_server.h"

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port)
    : factory(std::move(factory)), port(port) {}

int64_t CServerSocket::now() const {
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CServerSocket::~CServerSocket() { closeAll(); }

void CServerSocket::setError(int site) { setError(site, socketLastError()); }

void CServerSocket::setError(int site, int code) {
  errorSite = site;
  errorCode = code;
}

SocketHandle CServerSocket::acceptConnection(SocketHandle listener, std::string* peer, int* error) {
  return socketAccept(listener, peer, error);
}

void CServerSocket::closeAll() {
  addresses.clear();
  for (SocketHandle s : listeners) socketClose(s);
  listeners.clear();
  boundPort = 0;
  // Each actor closes its own connection.
  actors.clear();
}

bool CServerSocket::startListening() {
  // 127.0.0.1 is required; ::1 is used where the system has IPv6.
  for (size_t i = 0; i < addresses.size(); ++i) {
    const bool required = i == 0;
    SocketHandle s = socketOpenListener(addresses[i]);
    if (s == kInvalidSocket) {
      if (!required) continue;
      setError(201);
      return true;
    }
    // The second socket takes the port the first one got.
    int bindError = socketBind(s, addresses[i], i == 0 ? port : boundPort);
    if (bindError != 0) {
      socketClose(s);
      // No IPv6 on this machine (or on its loopback interface): IPv4 alone.
      if (!required && socketBindFailureMeansNoFamily(bindError)) continue;
      setError(238, bindError);
      closeAll();
      return true;
    }
    listeners.push_back(s);
    int listenError = socketListen(s, kBacklog);
    if (listenError != 0) {
      setError(244, listenError);
      closeAll();
      return true;
    }
    if (i == 0) boundPort = socketLocalPort(s);
  }
  return false;
}

size_t CServerSocket::getQueuedOutputBytes() const {
  size_t total = 0;
  for (const auto& [socket, actor] : actors) total += actor->getQueuedBytes();
  return total;
}

CServerSocket::POLL_RESULT CServerSocket::poll() {
  if (addresses.empty()) {
    SocketAddress four = SocketAddress::fromText("127.0.0.1", port);
    if (four.bytes.empty()) {
      setError(191);
      return POLL_FAILED;
    }
    addresses.push_back(four);
    SocketAddress six = SocketAddress::fromText("::1", port);
    if (!six.bytes.empty()) addresses.push_back(six);
  }
  workInLastPoll = 0;
  bytesReadInLastPoll = 0;
  if (listeners.empty() && startListening()) return POLL_FAILED;

  // Finished and idle actors go before the poll; the others are watched
  // for reading while they take requests, and for writing while they have
  // output.
  const int64_t time = now();
  for (auto it = actors.begin(); it != actors.end();) {
    CActor& actor = *it->second;
    if (actor.takeActivity()) actor.setActiveAt(time);
    if (actor.isFinished() || time - actor.getActiveAt() >= idleTimeout) {
      it = actors.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<SocketPollEntry> entries;
  entries.reserve(listeners.size() + actors.size());
  for (SocketHandle s : listeners) entries.push_back(SocketPollEntry{s, true, false});
  for (auto& [socket, actor] : actors)
    entries.push_back(SocketPollEntry{socket, actor->wantsInput(), actor->hasPendingOutput()});
  int ready = socketPollMany(entries);
  if (ready < 0) {
    setError(282);
    closeAll();
    return POLL_FAILED;
  }
  if (ready == 0) return POLL_NOTHING_READY;

  // Connections: one per ready listener and poll.
  size_t index = 0;
  for (; index < listeners.size(); ++index) {
    const SocketPollEntry& e = entries[index];
    if (!e.readable && !e.failed) continue;
    std::string peer;
    int error = 0;
    SocketHandle s = acceptConnection(e.socket, &peer, &error);
    if (s == kInvalidSocket) {
      if (socketAcceptFailureIsTransient(error)) continue;
      setError(299, error);
      closeAll();
      return POLL_FAILED;
    }
    if (actors.size() >= kMaxConnections || actors.count(s)) {
      socketClose(s);
      continue;
    }
    std::unique_ptr<CActor> actor = factory ? factory->create(s, peer) : nullptr;
    if (!actor) {
      socketClose(s);
      continue;
    }
    actor->setActiveAt(time);
    actors.emplace(s, std::move(actor));
  }

  // Reads, then writes, of the actors that were polled (a connection
  // accepted in this step waits for the next).
  // Connections with bytes to read share one step's budget of reading too.
  size_t reading = 0;
  for (size_t at = index; at < entries.size(); ++at) reading += entries[at].readable || entries[at].failed;
  const size_t readShare = CActor::kReadPerStep / std::max<size_t>(reading, 1);
  for (; index < entries.size(); ++index) {
    const SocketPollEntry& e = entries[index];
    if (!e.readable && !e.failed) continue;
    auto found = actors.find(e.socket);
    if (found == actors.end()) continue;
    const bool done = found->second->receive(readShare);
    bytesReadInLastPoll += found->second->getBytesInLastReceive();
    if (done) actors.erase(found);
  }
  // Connections with answers to send share one step's budget, so that
  // several big answers at once cost a step no more than one does.
  size_t sending = 0;
  for (index = listeners.size(); index < entries.size(); ++index) {
    auto found = actors.find(entries[index].socket);
    if (entries[index].writable && found != actors.end() && found->second->hasPendingOutput()) ++sending;
  }
  const size_t share = CActor::kWorkPerFlush / std::max<size_t>(sending, 1);
  for (index = listeners.size(); index < entries.size(); ++index) {
    const SocketPollEntry& e = entries[index];
    if (!e.writable) continue;
    auto found = actors.find(e.socket);
    if (found == actors.end() || !found->second->hasPendingOutput()) continue;
    const bool done = found->second->flush(share);
    workInLastPoll += found->second->getWorkInLastFlush();
    if (done) actors.erase(found);
  }
  return POLL_HANDLED;
}
