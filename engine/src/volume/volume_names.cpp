/*
 * Computes the name of the next volume by editing only the last path component. The new scheme
 * counts up the number right before the extension, and the old one steps an extension made of a
 * letter and two digits. Each returns an empty string when the name cannot be continued.
 */
#include "volume/volume_names.h"

#include <cctype>

namespace orvelle::engine {
namespace {

// Position of the extension's dot within the last path component, or npos.
size_t ExtensionDot(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "dir.v/name" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // Only a is lowercased, so b must be written in lowercase; the lengths must match too.
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool IsExecutableExtension(const std::string& ext) {
  return EqualsIgnoringCase(ext, ".exe") || EqualsIgnoringCase(ext, ".sfx");
}

}  // namespace

std::string NextVolumeNameNewScheme(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return {};
  std::string ext = path.substr(dot);
  if (IsExecutableExtension(ext)) ext = ".rar";
  size_t digits_end = dot;
  size_t digits_begin = digits_end;
  const size_t slash = path.rfind('/');
  const size_t floor = slash == std::string::npos ? 0 : slash + 1;
  while (digits_begin > floor && std::isdigit(static_cast<unsigned char>(path[digits_begin - 1]))) --digits_begin;
  if (digits_begin == digits_end) return {};
  std::string number = path.substr(digits_begin, digits_end - digits_begin);
  int i = static_cast<int>(number.size()) - 1;
  for (; i >= 0; --i) {
    if (number[i] == '9') {
      number[i] = '0';
    } else {
      ++number[i];
      break;
    }
  }
  // Every digit carried: "99" has become "00" here and turns into "100".
  if (i < 0) number.insert(number.begin(), '1');
  return path.substr(0, digits_begin) + number + ext;
}

std::string NextVolumeNameOldScheme(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return {};
  const std::string ext = path.substr(dot);
  const std::string stem = path.substr(0, dot);
  if (EqualsIgnoringCase(ext, ".rar") || IsExecutableExtension(ext)) {
    // The case of the extension's first letter sets the case of the first continuation, so ".RAR"
    // gives ".R00".
    return stem + (ext.size() > 1 && std::isupper(static_cast<unsigned char>(ext[1])) ? ".R00" : ".r00");
  }
  if (ext.size() != 4 || !std::isalpha(static_cast<unsigned char>(ext[1])) ||
      !std::isdigit(static_cast<unsigned char>(ext[2])) || !std::isdigit(static_cast<unsigned char>(ext[3]))) {
    return {};
  }
  std::string next = ext;
  if (next[3] != '9') {
    ++next[3];
  } else if (next[2] != '9') {
    ++next[2];
    next[3] = '0';
  } else {
    // ".z99" and ".Z99" have no successor, so the sequence ends there.
    if (next[1] == 'z' || next[1] == 'Z') return {};
    ++next[1];
    next[2] = '0';
    next[3] = '0';
  }
  return stem + next;
}

}  // namespace orvelle::engine
