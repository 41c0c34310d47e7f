// A scratch folder for extracting hostile archives: a "victim" folder with one file lies beside the
// output folders, and a test compares everything outside the output folder before and after, so a
// link or a name that climbs out shows as a change.
#ifndef ORVELLE_TESTS_SUPPORT_CONTAINMENT_FOLDER_H
#define ORVELLE_TESTS_SUPPORT_CONTAINMENT_FOLDER_H

#include <map>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace orvelle::test_support {

// Path -> "folder", "link <target>" or "file <bytes>".
using TreeSnapshot = std::map<std::string, std::string>;

// Everything below folder except what lies below skip.
TreeSnapshot SnapshotTree(const std::string& folder, const std::string& skip);

class ContainmentFolder {
 public:
  // prefix names the scratch folder, as ScratchFolder's does. Starts as Reset() leaves it.
  explicit ContainmentFolder(const std::string& prefix);

  // Where "victim" and the output folders lie; empty when the scratch folder could not be made.
  const std::string& root() const { return root_; }
  // A folder beside root() for the archives a test writes, so that they are not part of what is compared.
  const std::string& archives() const { return archives_; }

  // Back to root() holding only "victim/keep.txt".
  void Reset() const;
  // Links a user left in the output folder before extracting: each "name=target" makes the link name
  // (below output_folder) to target.
  static void MakeUserLinks(const std::string& output_folder, const std::vector<std::string>& links);
  // Everything below root() but the output folder.
  TreeSnapshot Outside(const std::string& output_folder) const { return SnapshotTree(root_, output_folder); }

 private:
  ScratchFolder scratch_;
  std::string root_;
  std::string archives_;
};

}  // namespace orvelle::test_support

#endif
