#include "DestinationPath.h"

#include <vector>

namespace orvelle::component {

namespace {

struct NormalPath {
  bool absolute = false;
  std::vector<std::wstring> steps;
};

NormalPath Normalise(const std::wstring& path) {
  NormalPath result;
  result.absolute = !path.empty() && path.front() == L'/';
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring step = path.substr(start, end - start);
    if (step.empty() || step == L".") {
      // nothing: repeated separators and "." do not move
    } else if (step == L"..") {
      if (!result.steps.empty() && result.steps.back() != L"..")
        result.steps.pop_back();
      else if (!result.absolute)
        result.steps.push_back(step);  // a relative path may climb above its start; "/.." stays "/"
    } else {
      result.steps.push_back(step);
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

std::wstring BuildDestinationName(const std::wstring& folder, const std::wstring& name_in_archive, bool restore_folder) {
  if (restore_folder) return folder + name_in_archive;
  const size_t last_separator = name_in_archive.rfind(L'/');
  return folder + (last_separator == std::wstring::npos ? name_in_archive : name_in_archive.substr(last_separator + 1));
}

bool LiesInsideFolder(const std::wstring& destination_name, const std::wstring& folder) {
  const NormalPath target = Normalise(destination_name);
  const NormalPath base = Normalise(folder);
  if (target.absolute != base.absolute || target.steps.size() <= base.steps.size()) return false;
  for (size_t i = 0; i < base.steps.size(); ++i)
    if (target.steps[i] != base.steps[i]) return false;
  // A relative folder that climbs ("../out") cannot be compared by text once the target climbs further.
  for (size_t i = base.steps.size(); i < target.steps.size(); ++i)
    if (target.steps[i] == L"..") return false;
  return true;
}

std::wstring ContainedDestinationName(const std::wstring& destination_name, const std::wstring& folder) {
  if (!LiesInsideFolder(destination_name, folder)) return std::wstring();
  const NormalPath target = Normalise(destination_name);
  const size_t folder_steps = Normalise(folder).steps.size();
  std::wstring result = folder;
  if (!result.empty() && result.back() != L'/') result += L'/';
  for (size_t i = folder_steps; i < target.steps.size(); ++i) {
    if (i > folder_steps) result += L'/';
    result += target.steps[i];
  }
  return result;
}

}  // namespace orvelle::component
