#include "net/debug_actor.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/lead_bytes.h"

namespace {

// The target without its leading "/", split at every "/".
std::vector<std::string> segmentsOf(const std::string& target) {
  std::vector<std::string> out;
  split(target.empty() ? "" : target.c_str() + 1, out, "/", kCharsetUtf8);
  return out;
}

// A value as the variable pages show it: backslashes and line ends written
// as escapes.
void appendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

std::string escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  appendEscaped(out, value);
  return out;
}

size_t escapedSize(const std::string& value) {
  return value.size() + static_cast<size_t>(std::count(value.begin(), value.end(), '\\')) +
         static_cast<size_t>(std::count(value.begin(), value.end(), '\n'));
}

// The variable dump of a snapshot, made a slice at a time: first its
// length is counted, then the head and the text go out as the peer takes
// them, so that no step of the game spends long on a big dump.
class CDumpProducer {
 public:
  using Head = std::function<std::string(size_t length)>;
  CDumpProducer(std::map<std::string, std::string> variables, Head head)
      : variables(std::move(variables)), head(std::move(head)), next(this->variables.begin()) {}

  bool operator()(std::string& out, size_t budget) {
    if (!counted) {
      size_t seen = 0;
      for (; next != variables.end() && seen < budget; ++next) {
        const size_t value = escapedSize(next->second);
        length += (next == variables.begin() ? 0 : 1) + 8 + next->first.size() + value;
        seen += next->first.size() + next->second.size() + 8;
      }
      if (next != variables.end()) return false;
      counted = true;
      next = variables.begin();
      out += head(length);
      out += "{";
    }
    while (next != variables.end() && out.size() < budget) {
      const std::string& value = next->second;
      if (offset == 0) {
        if (next != variables.begin()) out += ",";
        out += "\n\t\"";
        out += next->first;
        out += "\": \"";
      }
      // A long value is written over several slices.
      const size_t take = std::min(value.size() - offset, budget - std::min(out.size(), budget) + 1);
      appendEscaped(out, std::string_view(value).substr(offset, take));
      offset += take;
      if (offset < value.size()) continue;
      out += "\"";
      offset = 0;
      ++next;
    }
    if (next != variables.end()) return false;
    out += "\n}\n";
    return true;
  }

 private:
  std::map<std::string, std::string> variables;
  Head head;
  std::map<std::string, std::string>::const_iterator next;
  size_t length = 4;  // "{", and "\n}\n" at the end
  size_t offset = 0;  // of the value being written
  bool counted = false;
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
    auto dump = std::make_shared<CDumpProducer>(host->getDebugVariables(), [this](size_t length) {
      return formatHead("200", length, false, {});
    });
    queueProduced([dump](std::string& out, size_t budget) { return (*dump)(out, budget); });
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
