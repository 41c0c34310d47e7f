// Lists of names handed to TRAR::Extract as its selection.
#ifndef ORVELLE_STRINGLISTS_H
#define ORVELLE_STRINGLISTS_H

#include <string>
#include <unordered_map>
#include <vector>

// What the selection needs of a list: its size, its texts, and a look-up with the list's own comparison.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual const std::wstring& Strings(int Index) const = 0;
  // Position of the first entry equal to S under the list's comparison, or -1.
  virtual int IndexOf(const std::wstring& S) const = 0;
};

// Unsorted list whose look-up compares exactly.
class TStringList : public TStrings {
 public:
  void Add(std::wstring S) { Items.push_back(std::move(S)); }
  int Count() const override { return static_cast<int>(Items.size()); }
  const std::wstring& Strings(int Index) const override { return Items.at(static_cast<size_t>(Index)); }
  int IndexOf(const std::wstring& S) const override;

 private:
  std::vector<std::wstring> Items;
};

// Unsorted list with a hashed look-up that ignores case, for selections of many names.
class THashedStringList : public TStrings {
 public:
  void Add(std::wstring S);
  int Count() const override { return static_cast<int>(Items.size()); }
  const std::wstring& Strings(int Index) const override { return Items.at(static_cast<size_t>(Index)); }
  int IndexOf(const std::wstring& S) const override;

 private:
  std::vector<std::wstring> Items;
  std::unordered_map<std::wstring, int> FirstIndexByKey;  // upper-cased text -> first position
};

#endif
