// The interpreter's variable store. Name prefixes decide where a variable
// lives beyond the running game: "s." in "system.dat", "g." in "saveg.dat",
// "t." nowhere, everything else in the slot's save file. Macro calls get
// local scopes that shadow the store for reading only.
#pragma once

#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "foundation/serializer.h"
#include "interpreter/compute.h"

class COrvendaVariables : public CCompute, public ISerializable {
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
  void setInt(const std::string& name, int32_t value) override;
  void setString(const std::string& name, const std::string& text) override;
  // "" removes every own variable except the "s." ones. Removing a "g."
  // variable marks the globals dirty.
  void erase(const std::string& name) override;
  // Removes every own variable that is neither "g." nor "s.".
  virtual void clearGameVariables();

  // A new empty scope with this store's charset, innermost from now on.
  COrvendaVariables* pushLocalScope();
  // A new innermost scope holding a copy of the current innermost scope's
  // variables (empty when there is none): a handler interrupting a macro
  // still reads the macro's locals without being able to change them.
  COrvendaVariables* pushLocalScopeCopy();
  void popLocalScope();
  COrvendaVariables* getLocalScope();
  size_t getLocalScopeCount() const { return localScopes_.size(); }

  // The last-write time of `fileName` in the save folder (packs are not
  // searched), formatted by `pattern` ("yyyy/MM/dd hh:mm:ss" when empty) and
  // written as text straight into the own stored variable `resultName`: no
  // unchanged test, no local scope, no dirty mark for "g." names. Returns
  // true, storing nothing, when the file cannot be found.
  [[nodiscard]] bool setFileUpdateTime(const std::string& resultName, const std::string& fileName, const std::string& pattern);
  // The tokens of such a pattern replaced by the fields of `when`; see
  // setFileUpdateTime.
  static std::string formatFileTime(const std::string& pattern, const struct tm& when, int charsetKind);

  // Saving writes "saveg.dat" and "system.dat" while this is set, and clears
  // it after writing "saveg.dat".
  bool isGlobalsDirty() const { return globalsDirty_; }
  void setGlobalsDirty(bool dirty) { globalsDirty_ = dirty; }

  // Every own variable whose name begins with `prefix`, as a string map
  // (name -> text) under `fieldId`. Names are written in byte order so that
  // equal stores give equal files.
  void serializeByPrefix(CSerializer& serializer, const std::string& prefix, int fieldId) const;
  // Sets the text of each variable of such a map (created when absent). No
  // unchanged test, no dirty mark, nothing removed first.
  void deserializeStringMap(CSerializer& serializer, int fieldId);
  // Every own variable whose name begins with `prefix`, name -> text.
  std::map<std::string, std::string> textsByPrefix(const std::string& prefix) const;
  // Sets each own variable of `texts` as text. With `dropOthers` (a merge)
  // one that already reads so is left as it is (an integer stays an
  // integer) and every other own variable of the prefix is removed. No
  // dirty mark.
  void adoptTexts(const std::string& prefix, const std::map<std::string, std::string>& texts, bool dropOthers);

  // The slot form: 1 quote characters, 2 the game variables (neither "g.",
  // "s." nor "t."), 3 the local scopes, each as a nested object of this form.
  void serialize(CSerializer& serializer) const override;
  // Replaces quote characters, game variables and local scopes with the
  // stored ones; "g." and "s." variables stay.
  void deserialize(CSerializer& serializer) override;

 private:
  std::deque<std::unique_ptr<COrvendaVariables>> localScopes_;
  bool globalsDirty_ = false;
  // How deep this object sits among scopes being read from a save.
  int scopeNesting_ = 0;
};
