#include "net/debug_actor.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/text_helpers.h"
#include "platform/lead_bytes.h"

namespace {

// The target without its leading "/", split at every "/". Only a path
// names a page: a target that does not begin with "/" names none, so that
// "POST xlua/f" runs nothing.
std::vector<std::string> segmentsOf(const std::string& target) {
  std::vector<std::string> out;
  split(target.starts_with('/') ? target.c_str() + 1 : "", out, "/", kCharsetUtf8);
  return out;
}

// A value as the variable pages show it: backslashes and line ends written
// as escapes.
void appendEscaped(std::string& out, std::string_view value) {
  // Runs without anything to escape are copied whole.
  size_t plain = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' && c != '\n') continue;
    out.append(value.data() + plain, i - plain);
    out += c == '\\' ? "\\\\" : "\\n";
    plain = i + 1;
  }
  out.append(value.data() + plain, value.size() - plain);
}

std::string escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  appendEscaped(out, value);
  return out;
}

size_t escapedSize(std::string_view value) {
  return value.size() + static_cast<size_t>(std::count(value.begin(), value.end(), '\\')) +
         static_cast<size_t>(std::count(value.begin(), value.end(), '\n'));
}

// The variable dump of a snapshot, made a slice at a time within the
// budget of each call: the snapshot is made ready, the page's length is
// counted, then the head and the text go out as the peer takes them, so
// that no step of the game spends long on a big dump. A long value is
// counted and written over several slices; the snapshot keeps it as it was
// meanwhile, so the count and the text agree.
class CDumpProducer {
 public:
  using Head = std::function<std::string(size_t length)>;
  static constexpr size_t kCountedPerWork = 4;
  CDumpProducer(std::unique_ptr<IDebugHost::IVariableSnapshot> snapshot, Head head)
      : snapshot(std::move(snapshot)), head(std::move(head)) {}

  bool operator()(std::string& out, size_t budget, size_t& work) {
    if (phase == PREPARING) {
      if (!snapshot->prepare(budget, work)) return false;
      snapshot->rewind();
      phase = COUNTING;
    }
    if (phase == COUNTING) {
      while (!snapshot->atEnd() && work < budget) {
        if (offset == 0) {
          // ,\n\t"name": "" around every value, the first one's without the comma.
          length += (first ? 0 : 1) + 8 + snapshot->name().size();
          work += 8 + snapshot->name().size();
        }
        // At least one byte, so that a variable begun is never begun again.
        // Counting a byte is a fraction of the work of copying one.
        const std::string_view value = snapshot->value();
        const size_t room = (budget - std::min(work, budget)) * kCountedPerWork;
        const size_t take = std::min(value.size() - offset, std::max<size_t>(room, 1));
        length += escapedSize(value.substr(offset, take));
        work += (take + kCountedPerWork - 1) / kCountedPerWork;
        offset += take;
        if (offset < value.size()) continue;
        endOfVariable();
      }
      if (!snapshot->atEnd()) return false;
      snapshot->rewind();
      first = true;
      phase = WRITING;
      const size_t before = out.size();
      out += head(length);
      out += "{";
      work += out.size() - before;
    }
    while (!snapshot->atEnd() && work < budget) {
      const size_t before = out.size();
      if (offset == 0) {
        if (!first) out += ",";
        out += "\n\t\"";
        out += snapshot->name();
        out += "\": \"";
      }
      // Escaping at most doubles what is taken.
      const std::string_view value = snapshot->value();
      const size_t room = budget - std::min(work + (out.size() - before), budget);
      const size_t take = std::min(value.size() - offset, std::max<size_t>(room / 2, 1));
      appendEscaped(out, value.substr(offset, take));
      offset += take;
      if (offset == value.size()) {
        out += "\"";
        endOfVariable();
      }
      work += out.size() - before;
    }
    if (!snapshot->atEnd()) return false;
    out += "\n}\n";
    work += 3;
    return true;
  }

 private:
  enum PHASE { PREPARING, COUNTING, WRITING };

  void endOfVariable() {
    offset = 0;
    first = false;
    snapshot->next();
  }

  std::unique_ptr<IDebugHost::IVariableSnapshot> snapshot;
  Head head;
  PHASE phase = PREPARING;
  size_t length = 4;  // "{", and "\n}\n" at the end
  size_t offset = 0;  // of the value being counted or written
  bool first = true;
};

std::string surfaceLine(const IDebugHost::SurfaceSizes& surfaces) {
  std::string out;
  int64_t total = 0;
  for (const auto& [name, size] : surfaces) {
    out += name + "," + std::to_string(size) + ",";
    total += size;
  }
  return out + std::to_string(total) + "\n";
}

}  // namespace

CDebugActor::CDebugActor(SocketHandle socket, std::string address, IDebugHost* host)
    : CHttpActor(socket, std::move(address)), host(host) {
  if (host) setContentType("text/plain; charset=" + host->getDebugCharsetName());
}

std::string CDebugActor::variableDump(const std::map<std::string, std::string>& variables) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : variables) {
    if (!first) out += ",";
    first = false;
    out += "\n\t\"" + name + "\": \"" + escaped(value) + "\"";
  }
  return out + "\n}\n";
}

std::string CDebugActor::tracePage(const std::vector<IDebugHost::CTracePosition>& positions) {
  std::string out;
  for (const auto& p : positions) out += p.file + "(" + (p.line < 0 ? "?" : std::to_string(p.line)) + "): \n";
  return out;
}

std::string CDebugActor::memoryPage(const IDebugHost::SurfaceSizes& active, const IDebugHost::SurfaceSizes& parked,
                                    int32_t glyphAtlasBytes) {
  return surfaceLine(active) + surfaceLine(parked) + std::to_string(glyphAtlasBytes) + "\n";
}

void CDebugActor::answer(const std::string& text) { reply("200", text.data(), text.size(), false); }

void CDebugActor::onGet(const std::string& target) {
  std::vector<std::string> segments = segmentsOf(target);
  const std::string& page = segments[0];
  if (!host) {
    answer("");
    return;
  }
  if (page == "var") {
    std::string text;
    if (segments.size() < 2 || !host->findDebugVariable(segments[1], &text)) text = "undefined";
    answer(text);
  } else if (page == "trace") {
    answer(tracePage(host->getDebugTrace()));
  } else if (page == "memory_layer") {
    answer(memoryPage(host->getActiveSurfaces(), host->getParkedSurfaces(), host->getGlyphAtlasBytes()));
  } else {
    // Shared, since the actor's producer is copyable.
    auto dump = std::make_shared<CDumpProducer>(host->snapshotDebugVariables(), [this](size_t length) {
      return formatHead("200", length, false, {});
    });
    queueProduced(
        [dump](std::string& out, size_t budget, size_t& work) { return (*dump)(out, budget, work); });
    // Its head says "Connection: close", as every page's does.
    endAfterAnswer();
  }
}

void CDebugActor::onPost(const std::string& target, const char* body, size_t length) {
  std::vector<std::string> segments = segmentsOf(target);
  if (segments[0] != "lua" || !host) {
    answer("");
    return;
  }
  if (!body) {
    answer("Invalid POST body.");
    return;
  }
  answer(host->runDebugLua(std::string(body, length), segments.size() < 2 ? "" : segments[1]));
}

CDebugActorFactory::CDebugActorFactory(IDebugHost* host, CHttpActor::Clock clock)
    : host(host), clock(std::move(clock)) {}

std::unique_ptr<CActor> CDebugActorFactory::create(SocketHandle socket, const std::string& address) {
  auto actor = std::make_unique<CDebugActor>(socket, address, host);
  if (clock) actor->setClock(clock);
  return actor;
}
