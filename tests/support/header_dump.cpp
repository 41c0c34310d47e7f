/*
 * Reads a header dump into one DumpedFile per file block and lets tests query each block's lines
 * afterwards. ReadHeaderDump walks the text line by line: an unindented line starting with "FILE:"
 * or "R5_FILE:" opens a new record, any other unindented line ends the current block, and indented
 * lines go, without their leading spaces, into the open record. Only after the whole dump has been
 * read does ReadCommonFields pull the usual values out of each record's lines. Field and HasFlag
 * search the same kept lines later through the LineField and LineHasFlag helpers.
 */
#include "header_dump.h"

#include <fstream>
#include <sstream>

namespace orvelle::test_support {
namespace {

// The value of "key=" in line, where key starts the line or follows a space (so "meth" never reads
// "cmp_meth"), up to the next space; empty when absent.
std::string LineField(const std::string& line, const std::string& key) {
  size_t at = 0;
  while ((at = line.find(key + "=", at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == ' ') {
      const size_t start = at + key.size() + 1;
      const size_t end = line.find(' ', start);
      // For "os=3 ver=29" and key "os", start is 3 and end is 4, giving "3"; with no space after
      // the value, substr takes the rest of the line.
      return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // A match preceded by another character, as "meth=" inside "cmp_meth=", is skipped and the
    // search resumes past it.
    at += key.size();
  }
  return {};
}

bool LineHasFlag(const std::string& line, const std::string& flag) {
  const size_t colon = line.find(':');
  if (line.find("flags=") == std::string::npos || colon == std::string::npos) return false;
  std::stringstream names(line.substr(colon + 1));
  std::string name;
  while (std::getline(names, name, ',')) {
    if (name == flag) return true;
  }
  return false;
}

void ReadCommonFields(DumpedFile& file) {
  for (const std::string& line : file.lines) {
    // The name takes the rest of its line, spaces included, and that line is searched for no other
    // field.
    if (line.rfind("name=", 0) == 0) {
      file.name = line.substr(5);
      continue;
    }
    if (line.rfind("comment=", 0) == 0) continue;
    if (line.rfind("flags=", 0) == 0 && line.find("PASSWORD") != std::string::npos) file.encrypted = true;
    if (std::string os = LineField(line, "os"); !os.empty()) file.os = std::stoi(os);
    if (std::string version = LineField(line, "ver"); !version.empty()) file.version = std::stoi(version);
    if (std::string method = LineField(line, "meth"); !method.empty()) file.method = std::stoi(method);
    if (std::string packed = LineField(line, "cmp"); !packed.empty()) file.packed = std::stoll(packed);
    if (std::string unpacked = LineField(line, "dec"); !unpacked.empty()) file.unpacked = std::stoll(unpacked);
    if (std::string crc = LineField(line, "crc"); !crc.empty()) {
      file.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    }
    // Unlike LineField this takes a fixed 19 characters, so a date and a time separated by a space
    // stay together.
    if (size_t at = line.find("date_time="); at != std::string::npos) file.date_time = line.substr(at + 10, 19);
  }
}

}  // namespace

std::string DumpedFile::Field(const std::string& key) const {
  for (const std::string& line : lines) {
    if (std::string value = LineField(line, key); !value.empty()) return value;
  }
  return {};
}

bool DumpedFile::HasFlag(const std::string& flag) const {
  for (const std::string& line : lines) {
    if (LineHasFlag(line, flag)) return true;
  }
  return false;
}

std::vector<DumpedFile> ReadHeaderDump(const std::string& path) {
  std::vector<DumpedFile> files;
  std::ifstream dump(path);
  std::string line;
  bool in_file = false;
  while (std::getline(dump, line)) {
    if (!line.empty() && line[0] != ' ') {
      in_file = line.rfind("FILE:", 0) == 0 || line.rfind("R5_FILE:", 0) == 0;
      if (in_file) {
        DumpedFile& file = files.emplace_back();
        file.rar5 = line[0] == 'R';
        file.kind = LineField(line, "is");
      }
      continue;
    }
    const size_t first = line.find_first_not_of(' ');
    // Lines before the first file block, inside other kinds of block, or made only of spaces are
    // dropped; in_file being true means files.back() exists.
    if (!in_file || first == std::string::npos) continue;
    files.back().lines.push_back(line.substr(first));
  }
  for (DumpedFile& file : files) ReadCommonFields(file);
  return files;
}

}  // namespace orvelle::test_support
