// STAND-IN (text and fonts): the font state a message layer starts from.
// It sits in the text library's folder so that the save data, which keeps
// font states, reaches it without looking up at the interpreter; the text
// library's real class replaces this file.
#pragma once

class CFontProperty {
 public:
  virtual ~CFontProperty() = default;
};
