/*
 * Loads expected.json from the corpus into a list of ExpectedArchive rows and lets tests look rows
 * up by archive name. LoadExpected copies each JSON object's fields onto a row and its files.
 * ExpectedArchives keeps the result in a function-local static, so the file is read on first use
 * only and later edits to it go unseen.
 */
#include "expected_listing.h"

#include <fstream>
#include <sstream>

#include "corpus.h"
#include "json_reader.h"

namespace orvelle::test_support {
namespace {

std::vector<ExpectedArchive> LoadExpected() {
  std::vector<ExpectedArchive> rows;
  const std::string dir = CorpusDir();
  // No corpus, or text that does not parse, gives an empty list rather than an error.
  if (dir.empty()) return rows;
  std::ifstream in(dir + "/expected.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  JsonValue root;
  std::string error;
  if (!ParseJson(text.str(), &root, &error)) return rows;
  for (const JsonValue& item : root.items) {
    ExpectedArchive row;
    row.archive = item["archive"].text;
    const JsonValue& header = item["arcHeader"];
    row.comment = header["comment"].text;
    const JsonValue& flags = header["flags"];
    row.auth_info = flags["authInfo"].boolean;
    row.header_encrypted = flags["headerEncrypted"].boolean;
    row.locked = flags["lock"].boolean;
    row.recovery_record = flags["recoveryRecord"].boolean;
    row.solid = flags["solid"].boolean;
    row.volume = flags["volume"].boolean;
    // A null password is not copied, so the row keeps its default.
    if (!item["password"].IsNull()) row.password = item["password"].text;
    row.list_error = item["listError"].text;
    row.extract_error = item["extractError"].text;
    for (const JsonValue& file : item["files"].items) {
      ExpectedFile expected;
      expected.name = file["name"].text;
      expected.pack_size = static_cast<int64_t>(file["packSize"].number);
      expected.unp_size = static_cast<int64_t>(file["unpSize"].number);
      expected.crc = static_cast<uint32_t>(file["crc"].number);
      expected.time = file["time"].text;
      expected.method = file["method"].text;
      expected.unp_version = file["unpVer"].text;
      expected.encrypted = file["flags"]["encrypted"].boolean;
      expected.solid = file["flags"]["solid"].boolean;
      expected.directory = file["flags"]["directory"].boolean;
      row.files.push_back(expected);
    }
    // Each member of the data object maps a name to the text of its hash.
    for (const auto& [name, hash] : item["data"].members) row.data[name] = hash.text;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void PrintTo(const ExpectedArchive& row, std::ostream* out) { *out << row.archive; }

const std::vector<ExpectedArchive>& ExpectedArchives() {
  static const std::vector<ExpectedArchive> kRows = LoadExpected();
  return kRows;
}

const ExpectedArchive* FindExpectedArchive(const std::string& archive) {
  for (const ExpectedArchive& row : ExpectedArchives()) {
    // The first row with that name wins; the pointer stays valid for the rest of the program,
    // since it points into the static list.
    if (row.archive == archive) return &row;
  }
  return nullptr;
}

}  // namespace orvelle::test_support
