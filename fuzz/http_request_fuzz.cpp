// Requests from a peer of the debug server, cut into blocks at points the
// input chooses: the parser must never read past a block, hold more than
// its limits, or call a page for a refused request.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "net/http_actor.h"

namespace {

class CountingActor : public CHttpActor {
 public:
  // Without a connection nothing queued is ever sent: unless `holding`,
  // answers are only counted, so that every request of the input is parsed;
  // holding, the first answer stays queued and the rest waits behind it.
  explicit CountingActor(bool holding) : CHttpActor(kInvalidSocket, "127.0.0.1"), holding(holding) {
    setLocalPort(18080);
    setClock([] { return int64_t{0}; });
  }
  void writeReply(const std::string& status, const char* body, size_t length, bool keepAlive,
                  const std::map<std::string, std::string>& extraHeaders) override {
    ++answers;
    if (holding) CHttpActor::writeReply(status, body, length, keepAlive, extraHeaders);
  }
  bool holding;
  size_t answers = 0;
  void onGet(const std::string& target) override {
    if (target.size() > kMaxRequestLine) std::abort();
    reply("200", target.data(), target.size(), false);
  }
  void onPost(const std::string& target, const char* body, size_t length) override {
    if (length > kMaxBody || body[length] != 0 || target.size() > kMaxRequestLine) std::abort();
    reply("200", body, length, false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: block length (0 means one byte at a time) in the low seven
  // bits, whether answers stay queued in the high bit.
  size_t step = data[0] & 0x7F;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  CountingActor actor((data[0] & 0x80) != 0);
  for (size_t at = 0; at < bytes.size();) {
    size_t n = step == 0 ? 1 : std::min(step, bytes.size() - at);
    // A copy of exactly the block, so that a read past it is caught.
    std::string block = bytes.substr(at, n);
    actor.onReceive(block.data(), block.size());
    at += n;
    // Held, one request is answered and the rest of the bytes wait.
    if (actor.holding && (actor.answers > 1 || actor.getPendingInputSize() > at)) std::abort();
  }
  return 0;
}
