#include "StringLists.h"

#include <cwctype>

namespace orvelle::component {

int StringList::IndexOf(const std::wstring& s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == s) return static_cast<int>(i);
  return -1;
}

namespace {

std::wstring UpperCaseKey(const std::wstring& s) {
  std::wstring key(s);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return key;
}

}  // namespace

void THashedStringList::Add(std::wstring s) {
  // emplace keeps an existing key, so the look-up finds the first of equal entries.
  first_index_by_key_.emplace(UpperCaseKey(s), static_cast<int>(items_.size()));
  items_.push_back(std::move(s));
}

int THashedStringList::IndexOf(const std::wstring& s) const {
  const auto found = first_index_by_key_.find(UpperCaseKey(s));
  return found == first_index_by_key_.end() ? -1 : found->second;
}

}  // namespace orvelle::component
