// Lists of names handed to TRAR::Extract as its selection.
#ifndef ORVELLE_STRINGLISTS_H
#define ORVELLE_STRINGLISTS_H

#include <string>
#include <unordered_map>
#include <vector>

namespace orvelle::component {

// What the selection needs of a list: its size, its texts, and a look-up with the list's own comparison.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual const std::wstring& Strings(int index) const = 0;
  // Position of the first entry equal to S under the list's comparison, or -1.
  virtual int IndexOf(const std::wstring& s) const = 0;
};

// Unsorted list whose look-up compares exactly.
class StringList : public TStrings {
 public:
  void Add(std::wstring s) { items_.push_back(std::move(s)); }
  int Count() const override { return static_cast<int>(items_.size()); }
  const std::wstring& Strings(int index) const override { return items_.at(static_cast<size_t>(index)); }
  int IndexOf(const std::wstring& s) const override;

 private:
  std::vector<std::wstring> items_;
};

// Unsorted list with a hashed look-up that ignores case, for selections of many names.
class THashedStringList : public TStrings {
 public:
  void Add(std::wstring s);
  int Count() const override { return static_cast<int>(items_.size()); }
  const std::wstring& Strings(int index) const override { return items_.at(static_cast<size_t>(index)); }
  int IndexOf(const std::wstring& s) const override;

 private:
  std::vector<std::wstring> items_;
  std::unordered_map<std::wstring, int> first_index_by_key_;  // upper-cased text -> first position
};

}  // namespace orvelle::component

#endif
