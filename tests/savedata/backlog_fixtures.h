// Script blocks and a recording host shared by the backlog's tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "savedata/backlog.h"
#include "text/text_layer_fixtures.h"

inline CScriptBlock tag(const std::string& name,
                        std::initializer_list<std::pair<std::string, std::string>> attributes = {}) {
  CScriptBlock b(name);
  for (const auto& [k, v] : attributes) b.attributes.set(k, v);
  return b;
}

inline CScriptBlock print(const std::string& text) { return tag("print", {{"data", text}}); }

// Answers with the message layer and screen it is given, keeps every
// voice it is asked to replay, and knows the engine's font tags.
class RecordingHost : public IBackLogHost {
 public:
  std::shared_ptr<CLinkableTextLayer> getCurrentMessageLayer() override { return current; }
  CRect getVisibleScreenRect() override { return visible; }
  void replayVoice(const CScriptBlock& voice) override { voices.push_back(voice); }
  bool isFontTag(const CScriptBlock& tag) const override {
    return tag.name == "font" || tag.name == "/font" || tag.name == "fontinit";
  }

  std::shared_ptr<CLinkableTextLayer> current;
  CRect visible{0, 0, 320, 240, true};
  std::vector<CScriptBlock> voices;
};
