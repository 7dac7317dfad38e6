// The interpreter's variable store. Name prefixes decide where a variable
// lives beyond the running game: "s." in "system.dat", "g." in "saveg.dat",
// "t." nowhere, everything else in the slot's save file. Macro calls get
// local scopes that shadow the store for reading only.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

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

  // ---- Keeping in step with the global files ----
  // "saveg.dat" holds the "g." variables and "system.dat" the "s." ones. A
  // second copy of the game on the same save folder may write them while
  // this one runs, so the store keeps, per file, the variables it changed
  // since it and the file were last in step (read from it, or written to
  // it): the text the file held for each then (`held` false: none) and
  // when the latest change was made (nanoseconds of the clock files are
  // stamped with). Every other variable of the file's prefix reads what
  // the file held.
  struct FileChange {
    bool held = false;
    std::string before;
    int64_t when = 0;
  };
  using FileChanges = std::unordered_map<std::string, FileChange>;
  using Texts = std::map<std::string, std::string>;
  // The changes kept for the file of `prefix` ("g." or "s."); null for any
  // other prefix.
  const FileChanges* fileChanges(const std::string& prefix) const;
  // A global file's variables read in: each is set as text (created when
  // absent; nothing is removed). With `inStep` they are the file's own
  // (the file of `prefix` itself was read): those of `prefix` are in step
  // with it from now on, and one of `prefix` it does not hold stays as this
  // engine's own change. Otherwise (a copy kept under another name) every
  // value that differs is a change of this engine's, made now.
  void takeFileTexts(const std::string& prefix, const Texts& texts, bool inStep);
  // The file of `prefix` as another writer left it, written at `writtenAt`:
  // what this engine did not change becomes the file's (values, new
  // variables and removed ones alike); where both changed, the change made
  // later wins, the other writer's counted as made when it wrote the file.
  // The store is then in step with the file except for the changes kept.
  void mergeFileTexts(const std::string& prefix, const Texts& onDisk, int64_t writtenAt);
  // The variables of `prefix` were just written to their file: in step.
  void fileWritten(const std::string& prefix);

  // The slot form: 1 quote characters, 2 the game variables (neither "g.",
  // "s." nor "t."), 3 the local scopes, each as a nested object of this form.
  void serialize(CSerializer& serializer) const override;
  // Replaces quote characters, game variables and local scopes with the
  // stored ones; "g." and "s." variables stay.
  void deserialize(CSerializer& serializer) override;

 private:
  std::deque<std::unique_ptr<COrvendaVariables>> localScopes_;
  bool globalsDirty_ = false;
  // The changes of "g." and of "s." variables, as fileChanges says.
  FileChanges globalChanges_;
  FileChanges systemChanges_;
  FileChanges* changesOfFileOf(const std::string& name);
  // Before `name` changes (`current` its variant, null when absent): the
  // change is kept when the name is a global file's.
  void noteFileChange(const std::string& name, CVariant* current);
  // How deep this object sits among scopes being read from a save.
  int scopeNesting_ = 0;
};
