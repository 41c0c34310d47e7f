/*
 * Turns stored names and link targets into component lists by string work alone: SplitComponents
 * feeds both NormalizeStoredName, which rejoins the pieces with single slashes, and
 * LinkTargetStaysInside, which counts leading ".." steps against a depth.
 */
#include "output/output_paths.h"

#include <algorithm>

namespace orvelle::engine::output_paths {

namespace {

std::string BackslashesToSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

std::vector<std::string> SplitComponents(const std::string& name) {
  std::vector<std::string> components;
  size_t start = 0;
  // The <= lets the last component be taken: for "a/b" start reaches 2, finds no slash and takes
  // "b"; a trailing slash yields an empty piece that is dropped.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    start = end + 1;
  }
  return components;
}

std::string NormalizeStoredName(const std::string& stored_name) {
  std::string joined;
  for (const std::string& component : SplitComponents(BackslashesToSlashes(stored_name))) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

bool LinkTargetStaysInside(int depth, const std::string& link_target) {
  if (depth < 0 || link_target.empty()) return false;
  if (link_target.find('\0') != std::string::npos) return false;
  std::string target = BackslashesToSlashes(link_target);
  if (target.front() == '/') return false;
  int climbed = 0;
  bool named_seen = false;
  for (const std::string& component : SplitComponents(target)) {
    if (component == "..") {
      // With depth 1, "../x" passes, but "../../x" and "a/../x" fail.
      if (named_seen || ++climbed > depth) return false;
    } else {
      named_seen = true;
    }
  }
  return true;
}

}  // namespace orvelle::engine::output_paths
