#include "StringLists.h"

#include <cwctype>

int TStringList::IndexOf(const std::wstring& S) const {
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I] == S) return static_cast<int>(I);
  return -1;
}

namespace {

std::wstring UpperCaseKey(const std::wstring& S) {
  std::wstring Key(S);
  for (wchar_t& C : Key) C = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(C)));
  return Key;
}

}  // namespace

void THashedStringList::Add(std::wstring S) {
  // emplace keeps an existing key, so the look-up finds the first of equal entries.
  FirstIndexByKey.emplace(UpperCaseKey(S), static_cast<int>(Items.size()));
  Items.push_back(std::move(S));
}

int THashedStringList::IndexOf(const std::wstring& S) const {
  const auto Found = FirstIndexByKey.find(UpperCaseKey(S));
  return Found == FirstIndexByKey.end() ? -1 : Found->second;
}
