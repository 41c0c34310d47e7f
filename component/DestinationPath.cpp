#include "DestinationPath.h"

#include <vector>

namespace {

struct TNormalPath {
  bool Absolute = false;
  std::vector<std::wstring> Steps;
};

TNormalPath Normalise(const std::wstring& Path) {
  TNormalPath Result;
  Result.Absolute = !Path.empty() && Path.front() == L'/';
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(L'/', Start);
    if (End == std::wstring::npos) End = Path.size();
    const std::wstring Step = Path.substr(Start, End - Start);
    if (Step.empty() || Step == L".") {
      // nothing: repeated separators and "." do not move
    } else if (Step == L"..") {
      if (!Result.Steps.empty() && Result.Steps.back() != L"..")
        Result.Steps.pop_back();
      else if (!Result.Absolute)
        Result.Steps.push_back(Step);  // a relative path may climb above its start; "/.." stays "/"
    } else {
      Result.Steps.push_back(Step);
    }
    Start = End + 1;
  }
  return Result;
}

}  // namespace

std::wstring BuildDestinationName(const std::wstring& Folder, const std::wstring& NameInArchive, bool RestoreFolder) {
  if (RestoreFolder) return Folder + NameInArchive;
  const size_t LastSeparator = NameInArchive.rfind(L'/');
  return Folder + (LastSeparator == std::wstring::npos ? NameInArchive : NameInArchive.substr(LastSeparator + 1));
}

bool LiesInsideFolder(const std::wstring& DestinationName, const std::wstring& Folder) {
  const TNormalPath Target = Normalise(DestinationName);
  const TNormalPath Base = Normalise(Folder);
  if (Target.Absolute != Base.Absolute || Target.Steps.size() <= Base.Steps.size()) return false;
  for (size_t I = 0; I < Base.Steps.size(); ++I)
    if (Target.Steps[I] != Base.Steps[I]) return false;
  // A relative folder that climbs ("../out") cannot be compared by text once the target climbs further.
  for (size_t I = Base.Steps.size(); I < Target.Steps.size(); ++I)
    if (Target.Steps[I] == L"..") return false;
  return true;
}

std::wstring ContainedDestinationName(const std::wstring& DestinationName, const std::wstring& Folder) {
  if (!LiesInsideFolder(DestinationName, Folder)) return std::wstring();
  const TNormalPath Target = Normalise(DestinationName);
  const size_t FolderSteps = Normalise(Folder).Steps.size();
  std::wstring Result = Folder;
  if (!Result.empty() && Result.back() != L'/') Result += L'/';
  for (size_t I = FolderSteps; I < Target.Steps.size(); ++I) {
    if (I > FolderSteps) Result += L'/';
    Result += Target.Steps[I];
  }
  return Result;
}
