// The corpus's reference listing, expected.json, read into plain records: what the reference engine
// listed for each archive, and the SHA-256 of each file it extracted.
#ifndef ORVELLE_TESTS_SUPPORT_EXPECTED_LISTING_H
#define ORVELLE_TESTS_SUPPORT_EXPECTED_LISTING_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle::test_support {

struct ExpectedFile {
  std::string name;
  int64_t pack_size = 0;
  int64_t unp_size = 0;
  uint32_t crc = 0;
  std::string time;         // "YYYY-MM-DDTHH:MM:SS.mmm", local DOS time
  std::string method;       // "Storing" ... "Best"
  std::string unp_version;  // "2.9"
  bool encrypted = false;
  bool solid = false;
  bool directory = false;
};

// One row of expected.json.
struct ExpectedArchive {
  std::string archive;
  std::string comment;
  bool auth_info = false, header_encrypted = false, locked = false, recovery_record = false, solid = false,
       volume = false;
  std::optional<std::string> password;
  std::string list_error;     // empty when the reference engine listed it, else its code name
  std::string extract_error;  // empty when the reference engine extracted everything
  std::vector<ExpectedFile> files;
  std::map<std::string, std::string> data;  // name inside the archive -> SHA-256 of its content
};

// Test names and failure messages show a row by its archive's name.
void PrintTo(const ExpectedArchive& row, std::ostream* out);

// Every row of expected.json, read once; empty when the corpus is absent or the file unreadable.
const std::vector<ExpectedArchive>& ExpectedArchives();

// The row of one archive, or null.
const ExpectedArchive* FindExpectedArchive(const std::string& archive);

}  // namespace orvelle::test_support

#endif
