// A store of named script values. Names are byte strings compared exactly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "interpreter/variant.h"

class CVariables {
 public:
  CVariables() = default;
  virtual ~CVariables() = default;

  // The stored variant or null. The pointer stays valid while other names are
  // added (the store is node based), until this name is erased.
  virtual CVariant* find(const std::string& name);
  // 0 / "" when absent.
  virtual int32_t getInt(const std::string& name);
  virtual std::string getString(const std::string& name);
  // Create the name when absent, then set. Return false (no failure exists).
  virtual bool setInt(const std::string& name, int32_t value);
  virtual bool setString(const std::string& name, const std::string& text);
  // "" removes everything; an existing name removes just that variable;
  // otherwise every variable named `name` + "." + anything goes (an array).
  virtual void erase(const std::string& name);

  // Every own variable as name -> text, overwriting entries of the same name.
  void copyAllTo(std::map<std::string, std::string>& out);

 protected:
  using Store = std::unordered_map<std::string, CVariant>;
  Store store_;
};

// The two-byte name prefixes that decide where a variable is kept.
inline bool hasVariablePrefix(const std::string& name, const char (&prefix)[3]) {
  return name.size() >= 2 && name[0] == prefix[0] && name[1] == prefix[1];
}
