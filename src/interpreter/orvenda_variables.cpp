#include "interpreter/orvenda_variables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/text_helpers.h"
#include "platform/native_file.h"

namespace {

bool isGlobalName(const std::string& name) { return hasVariablePrefix(name, "g."); }
bool isSystemName(const std::string& name) { return hasVariablePrefix(name, "s."); }
bool isTemporaryName(const std::string& name) { return hasVariablePrefix(name, "t."); }

// Reading the text of an integer fills the variant's text cache; that is not
// a change of the value, so saving may do it on a const store.
const std::string& textOf(const CVariant& v) { return const_cast<CVariant&>(v).getString(); }

}  // namespace

CVariant* COrvendaVariables::find(const std::string& name) {
  if (!localScopes_.empty()) {
    if (CVariant* v = localScopes_.back()->find(name)) return v;
  }
  return CVariables::find(name);
}

int32_t COrvendaVariables::getInt(const std::string& name) {
  CVariant* v = find(name);
  return v ? v->getInt() : 0;
}

std::string COrvendaVariables::getString(const std::string& name) {
  CVariant* v = find(name);
  return v ? v->getString() : std::string();
}

void COrvendaVariables::setInt(const std::string& name, int32_t value) {
  CVariant* v = CVariables::find(name);
  if (v && v->equalsInt(value)) return;
  if (isGlobalName(name)) globalsDirty_ = true;
  noteFileChange(name, v);
  CVariables::setInt(name, value);
}

void COrvendaVariables::setString(const std::string& name, const std::string& text) {
  CVariant* v = CVariables::find(name);
  if (v && v->getString() == text) return;
  if (isGlobalName(name)) globalsDirty_ = true;
  noteFileChange(name, v);
  CVariables::setString(name, text);
}

void COrvendaVariables::erase(const std::string& name) {
  bool removesGlobal = false;
  if (name.empty()) {
    eraseWhere([&](const Store::value_type& kv) {
      if (isSystemName(kv.first)) return false;
      if (isGlobalName(kv.first)) {
        removesGlobal = true;
        noteFileChange(kv.first, const_cast<CVariant*>(&kv.second));
      }
      return true;
    });
  } else {
    if (CVariant* v = CVariables::find(name)) {
      removesGlobal = isGlobalName(name);
      noteFileChange(name, v);
    } else {
      // An array: every variable named `name` + "." + anything.
      const std::string prefix = name + ".";
      for (const auto& kv : store()) {
        if (!kv.first.starts_with(prefix)) continue;
        removesGlobal = removesGlobal || isGlobalName(kv.first);
        noteFileChange(kv.first, const_cast<CVariant*>(&kv.second));
      }
    }
    CVariables::erase(name);
  }
  if (removesGlobal) globalsDirty_ = true;
}

void COrvendaVariables::clearGameVariables() {
  eraseWhere([](const Store::value_type& kv) { return !isGlobalName(kv.first) && !isSystemName(kv.first); });
}

COrvendaVariables* COrvendaVariables::pushLocalScope() {
  auto scope = std::make_unique<COrvendaVariables>();
  scope->setCharset(getCharset());
  localScopes_.push_back(std::move(scope));
  layoutChanged();
  return localScopes_.back().get();
}

COrvendaVariables* COrvendaVariables::pushLocalScopeCopy() {
  COrvendaVariables* inner = getLocalScope();
  COrvendaVariables* scope = pushLocalScope();
  if (inner) scope->copyStoreFrom(*inner);
  return scope;
}

void COrvendaVariables::popLocalScope() {
  if (localScopes_.empty()) return;
  localScopes_.pop_back();
  layoutChanged();
}

COrvendaVariables* COrvendaVariables::getLocalScope() {
  return localScopes_.empty() ? nullptr : localScopes_.back().get();
}

namespace {

// Names and texts of the store written as the serializer writes a map of
// string to string, without copying them into one: the pairs in name order.
class NamedTexts {
 public:
  using Entry = std::pair<const std::string*, const std::string*>;
  using value_type = std::pair<const std::string&, const std::string&>;
  class iterator {
   public:
    explicit iterator(std::vector<Entry>::const_iterator at) : at_(at) {}
    value_type operator*() const { return {*at_->first, *at_->second}; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    std::vector<Entry>::const_iterator at_;
  };

  std::vector<Entry> entries;
  iterator begin() const { return iterator(entries.begin()); }
  iterator end() const { return iterator(entries.end()); }
  size_t size() const { return entries.size(); }
  void clear() { entries.clear(); }
};

}  // namespace

void COrvendaVariables::serializeByPrefix(CSerializer& serializer, const std::string& prefix, int fieldId) const {
  NamedTexts saved;
  for (const auto& [name, value] : store())
    if (name.starts_with(prefix)) saved.entries.emplace_back(&name, &textOf(value));
  std::sort(saved.entries.begin(), saved.entries.end(),
            [](const NamedTexts::Entry& a, const NamedTexts::Entry& b) { return *a.first < *b.first; });
  serializer.writeContainer(saved, fieldId);
}

void COrvendaVariables::deserializeStringMap(CSerializer& serializer, int fieldId) {
  // Partly damaged data still gives the pairs read before the damage.
  std::map<std::string, std::string> loaded;
  serializer.readContainer(loaded, fieldId);
  for (const auto& [name, text] : loaded) slot(name).setString(text);
}

COrvendaVariables::FileChanges* COrvendaVariables::changesOfFileOf(const std::string& name) {
  if (isGlobalName(name)) return &globalChanges_;
  if (isSystemName(name)) return &systemChanges_;
  return nullptr;
}

const COrvendaVariables::FileChanges* COrvendaVariables::fileChanges(const std::string& prefix) const {
  return const_cast<COrvendaVariables*>(this)->changesOfFileOf(prefix);
}

void COrvendaVariables::noteFileChange(const std::string& name, CVariant* current) {
  FileChanges* changes = changesOfFileOf(name);
  if (!changes) return;
  auto [change, first] = changes->try_emplace(name);
  // The first change since the file was in step: the store still reads
  // what the file holds.
  if (first && current) {
    change->second.held = true;
    change->second.before = textOf(*current);
  }
  change->second.when = nativeFileClockNow();
}

void COrvendaVariables::takeFileTexts(const std::string& prefix, const Texts& texts, bool inStep) {
  FileChanges* changes = inStep ? changesOfFileOf(prefix) : nullptr;
  for (const auto& [name, text] : texts) {
    CVariant* own = CVariables::find(name);
    if (changes && name.starts_with(prefix)) {
      changes->erase(name);
    } else if (!own || textOf(*own) != text) {
      noteFileChange(name, own);
    }
    // Every value becomes text, as a load always made it.
    slot(name).setString(text);
  }
  if (!changes) return;
  const int64_t now = nativeFileClockNow();
  for (auto& [name, change] : *changes)
    if (!texts.contains(name)) change.held = false;
  for (const auto& [name, value] : store())
    if (name.starts_with(prefix) && !texts.contains(name)) changes->try_emplace(name, FileChange{false, {}, now});
}

void COrvendaVariables::mergeFileTexts(const std::string& prefix, const Texts& onDisk, int64_t writtenAt) {
  FileChanges* changes = changesOfFileOf(prefix);
  if (!changes) return;
  auto take = [&](const std::string& name, const std::string* text) {
    if (!text) {
      CVariables::erase(name);
      return;
    }
    CVariant* own = CVariables::find(name);
    // One that already reads so stays as the game made it (an integer
    // stays an integer).
    if (!own || textOf(*own) != *text) slot(name).setString(*text);
  };
  // What this engine left alone is whatever the other writer made of it,
  // removed ones included.
  eraseWhere([&](const Store::value_type& kv) {
    return kv.first.starts_with(prefix) && !onDisk.contains(kv.first) && !changes->contains(kv.first);
  });
  for (const auto& [name, text] : onDisk)
    if (!changes->contains(name)) take(name, &text);
  for (auto change = changes->begin(); change != changes->end();) {
    const std::string& name = change->first;
    FileChange& mine = change->second;
    auto disk = onDisk.find(name);
    const std::string* theirs = disk == onDisk.end() ? nullptr : &disk->second;
    CVariant* ownVariant = CVariables::find(name);
    const std::string* ours = ownVariant ? &textOf(*ownVariant) : nullptr;
    const std::string* before = mine.held ? &mine.before : nullptr;
    // Texts or none alike.
    auto same = [](const std::string* a, const std::string* b) { return a ? b && *a == *b : !b; };
    const bool weChanged = !same(before, ours);
    const bool theyChanged = !same(before, theirs);
    const bool keepOurs = weChanged && !same(theirs, ours) && (!theyChanged || mine.when > writtenAt);
    if (!keepOurs) {
      take(name, theirs);
      change = changes->erase(change);
      continue;
    }
    // Ours stays; the file now holds theirs, which is what ours changed.
    mine.held = theirs != nullptr;
    mine.before = theirs ? *theirs : std::string();
    ++change;
  }
}

void COrvendaVariables::fileWritten(const std::string& prefix) {
  if (FileChanges* changes = changesOfFileOf(prefix)) FileChanges().swap(*changes);
}

void COrvendaVariables::serialize(CSerializer& serializer) const {
  serializer.writeContainer(getQuoteCharacters(), 1);
  std::map<std::string, std::string> game;
  for (const auto& [name, value] : store())
    if (!isGlobalName(name) && !isSystemName(name) && !isTemporaryName(name)) game.emplace(name, textOf(value));
  serializer.writeContainer(game, 2);
  serializer.writeContainer(localScopes_, 3);
}

void COrvendaVariables::deserialize(CSerializer& serializer) {
  std::set<char> quotes = getQuoteCharacters();
  serializer.readContainer(quotes, 1);
  setQuoteCharacters(quotes);
  clearGameVariables();
  deserializeStringMap(serializer, 2);
  localScopes_.clear();
  layoutChanged();
  // Real saves nest one level (the scopes of the interpreter's store); data
  // nested deeper than the cap is malformed and its inner scopes are left out.
  if (scopeNesting_ >= kMaxScopeNesting) return;
  serializer.readContainer(localScopes_, 3, [this] {
    auto scope = std::make_unique<COrvendaVariables>();
    scope->setCharset(getCharset());
    scope->scopeNesting_ = scopeNesting_ + 1;
    return scope;
  });
  layoutChanged();
}

std::string COrvendaVariables::formatFileTime(const std::string& pattern, const struct tm& when, int charsetKind) {
  // The year is the one field whose long form is not two digits.
  struct Field {
    const char* longToken;
    bool longTwoDigits;
    int longValue;
    const char* shortToken;
    bool shortTwoDigits;
    int shortValue;
  };
  const int year = when.tm_year + 1900;
  const Field fields[] = {
      {"yyyy", false, year, "yy", true, year % 100},
      {"MM", true, when.tm_mon + 1, "M", false, when.tm_mon + 1},
      {"dd", true, when.tm_mday, "d", false, when.tm_mday},
      {"hh", true, when.tm_hour, "h", false, when.tm_hour},
      {"mm", true, when.tm_min, "m", false, when.tm_min},
      {"ss", true, when.tm_sec, "s", false, when.tm_sec},
  };
  auto digits = [](int value, bool twoDigits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, twoDigits ? "%02d" : "%d", value);
    return std::string(buffer);
  };
  std::string text = pattern.empty() ? std::string("yyyy/MM/dd hh:mm:ss") : pattern;
  for (const Field& field : fields) {
    // The short token stands in only where no long one was replaced, so
    // "MM" never leaves an "M" behind for a second pass. Digits never look
    // like a token, so a changed text means the long token was there.
    std::string replaced =
        replaceAll(text, field.longToken, digits(field.longValue, field.longTwoDigits), charsetKind);
    if (replaced == text) {
      replaced = replaceAll(text, field.shortToken, digits(field.shortValue, field.shortTwoDigits), charsetKind);
    }
    text = std::move(replaced);
  }
  return text;
}

bool COrvendaVariables::setFileUpdateTime(const std::string& resultName, const std::string& fileName,
                                          const std::string& pattern) {
  const std::string saveFolder = CDynamicVariables::getInstance()->getString("SaveDataPath");
  // tm_mday is never 0 in a real date: left at 0, the file was not found
  // (a time of exactly 1970-01-01 00:00:00 UTC is still a time).
  struct tm when {};
  getFileModifiedTime(nameInFolder(saveFolder, fileName), &when);
  if (when.tm_mday == 0) return true;
  // Straight into the stored value: the time is written even when it reads
  // the same, and a "g." name does not make the globals count as changed.
  // Tokens are matched in the game's own code: read as Shift_JIS, the UTF-8
  // bytes of "月" would swallow the "d" of a "dd" after it.
  const std::string text = formatFileTime(pattern, when, getCharset());
  CVariant* own = CVariables::find(resultName);
  if (!own || textOf(*own) != text) noteFileChange(resultName, own);
  slot(resultName).setString(text);
  return false;
}
