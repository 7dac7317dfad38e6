#include "interpreter/variables.h"

CVariant* CVariables::find(const std::string& name) {
  auto it = store_.find(name);
  return it == store_.end() ? nullptr : &it->second;
}

int32_t CVariables::getInt(const std::string& name) {
  CVariant* v = CVariables::find(name);
  return v ? v->getInt() : 0;
}

std::string CVariables::getString(const std::string& name) {
  CVariant* v = CVariables::find(name);
  return v ? v->getString() : std::string();
}

bool CVariables::setInt(const std::string& name, int32_t value) {
  store_[name].setInt(value);
  return false;
}

bool CVariables::setString(const std::string& name, const std::string& text) {
  store_[name].setString(text);
  return false;
}

void CVariables::erase(const std::string& name) {
  if (name.empty()) {
    store_.clear();
    return;
  }
  if (store_.erase(name)) return;
  const std::string prefix = name + ".";
  std::erase_if(store_, [&](const Store::value_type& kv) { return kv.first.starts_with(prefix); });
}

void CVariables::copyAllTo(std::map<std::string, std::string>& out) {
  for (auto& [name, value] : store_) out[name] = value.getString();
}
