// The channel to an outside debugger, with the debugger played by the
// input: the engine sends the input's text through memory of a size the
// input picks, and every answer's length field is overwritten with bytes of
// the input before the engine reads it, as a hostile or broken debugger
// could. The text must arrive whole and in order (pieces cut to the
// memory's size), and no answer may be read past the memory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/process_communication.h"
#include "platform/shared_channel.h"

namespace {

class Debugger : public CProcessCommunication {
 public:
  Debugger(const std::string& name, int size) : CProcessCommunication(name, size) {}
  void onRequest(unsigned char* data, uint32_t& length) override {
    if (length > getCapacity()) std::abort();
    pieces.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  std::vector<std::string> pieces;
};

class Engine : public CProcessCommunication {
 public:
  explicit Engine(const std::string& name) : CProcessCommunication(name, 0) {}
  void onReply(const unsigned char* data, uint32_t length) override {
    if (length > getCapacity()) std::abort();
    // Every byte the engine is told about is read.
    volatile unsigned char sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = sum + data[i];
  }
};

std::string channelName() {
  static int counter = 0;
  return "OrvendaFuzz_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Byte 0: the memory's size; bytes 1-4: the length field of every answer.
  const int memory =
      data[0] >= 0xF0 ? 4096 : static_cast<int>(CProcessCommunication::kMinimumSize) + data[0] % 64;
  unsigned char forged[4];
  std::memcpy(forged, data + 1, 4);
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::string name = channelName();
  Debugger debugger(name, memory);
  Engine engine(name);
  CSharedMemory view;
  if (!debugger.isValid() || !engine.isValid() ||
      view.open(name + "_map", processEffectiveUser(), CProcessCommunication::kMinimumSize))
    return 0;
  if (engine.send(text.data(), text.size())) std::abort();
  for (int round = 0; round < 100000 && (engine.isAwaitingReply() || engine.getQueuedMessages() > 0);
       ++round) {
    (void)debugger.poll();
    std::memcpy(view.data(), forged, 4);
    (void)engine.poll();
  }
  if (engine.isAwaitingReply() || engine.getQueuedMessages() > 0) std::abort();
  // A text cut into pieces that ended in a zero byte has one at the end of
  // each piece; otherwise the pieces are the text as it was.
  const bool cutTerminated = !text.empty() && text.back() == '\0' && text.size() > engine.getCapacity();
  std::string joined;
  for (const std::string& piece : debugger.pieces) {
    if (cutTerminated) {
      if (piece.empty() || piece.back() != '\0') std::abort();
      joined.append(piece, 0, piece.size() - 1);
    } else {
      joined += piece;
    }
  }
  if (joined != (cutTerminated ? text.substr(0, text.size() - 1) : text)) std::abort();
  return 0;
}
