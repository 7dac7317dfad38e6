#include "net/debug_actor.h"

#include "foundation/text_helpers.h"
#include "platform/lead_bytes.h"

namespace {

// The target without its leading "/", split at every "/".
std::vector<std::string> segmentsOf(const std::string& target) {
  std::vector<std::string> out;
  split(target.empty() ? "" : target.c_str() + 1, out, "/", kCharsetUtf8);
  return out;
}

std::string escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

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
    answer(variableDump(host->getDebugVariables()));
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
