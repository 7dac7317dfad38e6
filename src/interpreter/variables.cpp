#include "interpreter/variables.h"

std::atomic<uint64_t> CVariables::layoutGeneration_{0};

CVariant& CVariables::slot(const std::string& name) {
  auto [it, added] = store_.try_emplace(name);
  if (added) layoutChanged();
  return it->second;
}

CVariables& CVariables::operator=(const CVariables& other) {
  if (this != &other) copyStoreFrom(other);
  return *this;
}

CVariables& CVariables::operator=(CVariables&& other) noexcept {
  store_ = std::move(other.store_);
  layoutChanged();
  return *this;
}

void CVariables::copyStoreFrom(const CVariables& other) {
  store_ = other.store_;
  layoutChanged();
}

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
  slot(name).setInt(value);
  return false;
}

bool CVariables::setString(const std::string& name, const std::string& text) {
  slot(name).setString(text);
  return false;
}

void CVariables::erase(const std::string& name) {
  if (name.empty()) {
    if (!store_.empty()) layoutChanged();
    store_.clear();
    return;
  }
  if (store_.erase(name)) {
    layoutChanged();
    return;
  }
  const std::string prefix = name + ".";
  eraseWhere([&](const Store::value_type& kv) { return kv.first.starts_with(prefix); });
}

void CVariables::copyAllTo(std::map<std::string, std::string>& out) {
  for (auto& [name, value] : store_) out[name] = value.getString();
}
