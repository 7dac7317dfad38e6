// The interpreter's variable store. Name prefixes decide where a variable
// lives beyond the running game: "s." in "system.dat", "g." in "saveg.dat",
// "t." nowhere, everything else in the slot's save file. Macro calls get
// local scopes that shadow the store for reading only.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "interpreter/compute.h"

class COrvendaVariables : public CCompute {
 public:
  // Scopes nested inside scopes that a save file may hold; deeper data is
  // treated as malformed and left out, so a crafted file cannot exhaust the
  // stack.
  static constexpr int kMaxScopeNesting = 32;

  COrvendaVariables() = default;
  ~COrvendaVariables() override = default;
  COrvendaVariables(const COrvendaVariables&) = delete;
  COrvendaVariables& operator=(const COrvendaVariables&) = delete;

  // Reads look into the innermost local scope first, then the own store
  // (outer scopes are never consulted).
  CVariant* find(const std::string& name) override;
  int32_t getInt(const std::string& name) override;
  std::string getString(const std::string& name) override;
  // Writes go to the own store only. Writing the value a variable already
  // holds changes nothing (an integer stays an integer, text stays text);
  // a real change to a "g." variable marks the globals dirty.
  bool setInt(const std::string& name, int32_t value) override;
  bool setString(const std::string& name, const std::string& text) override;
  // "" removes every own variable except the "s." ones. Removing a "g."
  // variable marks the globals dirty.
  void erase(const std::string& name) override;
  // Removes every own variable that is neither "g." nor "s.".
  virtual void clearGameVariables();

  // A new empty scope with this store's charset, innermost from now on.
  COrvendaVariables* pushLocalScope();
  void popLocalScope();
  COrvendaVariables* getLocalScope();
  size_t getLocalScopeCount() const { return localScopes_.size(); }

  bool isGlobalsDirty() const { return globalsDirty_; }
  void setGlobalsDirty(bool dirty) { globalsDirty_ = dirty; }

 private:
  std::deque<std::unique_ptr<COrvendaVariables>> localScopes_;
  bool globalsDirty_ = false;
};
