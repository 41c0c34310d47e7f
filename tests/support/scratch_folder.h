// A fresh folder below the system's temporary folder for one test, removed with everything in it.
#ifndef ORVELLE_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define ORVELLE_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <filesystem>
#include <string>

namespace orvelle::test_support {

class ScratchFolder {
 public:
  // prefix names the folder ("orvelle-<prefix>-XXXXXX") so a leftover shows which test made it.
  explicit ScratchFolder(const std::string& prefix = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // path()/name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Removes everything inside, keeping the folder.
  void Clear() const;

 private:
  std::string path_;
};

}  // namespace orvelle::test_support

#endif
