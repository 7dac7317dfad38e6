// The process-wide settings store: dotted names ("ini.Width",
// "GameDataPath") mapped to typed values, filled at start-up from the command
// line and "system.ini" and read everywhere afterwards. Main thread only.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <variant>

class CDynamicVariables {
 public:
  using StringMap = std::map<std::string, std::string>;

  virtual ~CDynamicVariables();

  // The store, created on first use.
  static CDynamicVariables* getInstance();
  // Deletes the store; the next getInstance starts empty. Also the reset hook
  // that keeps tests independent of each other.
  static void destroyInstance();

  void setBool(const std::string& name, bool value);
  void setInt(const std::string& name, int value);
  void setString(const std::string& name, const std::string& value);
  void setStringMap(const std::string& name, const StringMap& value);

  // Absent names read as false, 0, "" and the empty map. A name that holds
  // another kind than the one asked for reads the same way: that is a
  // programming error, reported once per name on stderr (and by an
  // assertion in debug builds), never by an exception that would end the
  // process.
  bool getBool(const std::string& name) const;
  int getInt(const std::string& name) const;
  std::string getString(const std::string& name) const;
  StringMap getStringMap(const std::string& name) const;

  // True when the name holds no string (out untouched); otherwise copies
  // the string into out and returns false.
  [[nodiscard]] bool fetchString(const std::string& name, std::string& out) const;

  bool has(const std::string& name) const { return m_values.count(name) != 0; }

  // Debug builds assert on a kind mismatch; tests of the mismatch path turn
  // that off.
  static void setAssertOnKindMismatch(bool enabled);

 private:
  using Value = std::variant<bool, int, std::string, StringMap>;

  template <typename T>
  const T* find(const std::string& name) const;

  std::unordered_map<std::string, Value> m_values;
};
