/*
 * Lays out a scratch tree for hostile-archive tests and snapshots it. The constructor makes the
 * root and archives folders and calls Reset, which rebuilds root holding only victim/keep.txt.
 * MakeUserLinks plants folder links in an output folder, and SnapshotTree records each path below
 * a folder outside one skipped subtree.
 */
#include "containment_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvelle::test_support {

namespace fs = std::filesystem;

TreeSnapshot SnapshotTree(const std::string& folder, const std::string& skip) {
  TreeSnapshot tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    // Matching is on exact path text, so skip must be spelled as the iterator builds it;
    // disable_recursion_pending keeps the iterator out of that folder, whose own entry is left out
    // too.
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // Tested before is_directory, which follows links, so a link to a folder is recorded as a link
    // and its target is not read.
    if (it->is_symlink()) {
      tree[path] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[path] = "folder";
    } else {
      std::ifstream in(path, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      tree[path] = "file " + content.str();
    }
  }
  return tree;
}

ContainmentFolder::ContainmentFolder(const std::string& prefix) : scratch_(prefix) {
  // With no scratch path, root_ and archives_ stay empty, and Reset then does nothing.
  if (scratch_.path().empty()) return;
  root_ = scratch_ / "scratch";
  archives_ = scratch_ / "archives";
  fs::create_directories(archives_);
  Reset();
}

void ContainmentFolder::Reset() const {
  if (root_.empty()) return;
  fs::remove_all(root_);
  fs::create_directories(root_ + "/victim");
  std::ofstream(root_ + "/victim/keep.txt") << "precious";
}

void ContainmentFolder::MakeUserLinks(const std::string& output_folder, const std::vector<std::string>& links) {
  for (const std::string& link : links) {
    const size_t equals = link.find('=');
    fs::create_directory_symlink(link.substr(equals + 1), output_folder + "/" + link.substr(0, equals));
  }
}

}  // namespace orvelle::test_support
