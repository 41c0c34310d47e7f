// What the corpus tests share: the reference listing and header dumps read into plain records, the
// checks on extracted files, and a scratch folder.
#ifndef ORVELLE_TESTS_CORPUS_CORPUS_SUPPORT_H
#define ORVELLE_TESTS_CORPUS_CORPUS_SUPPORT_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RAR.h"

namespace orvelle::corpus {

// The corpus folder, or an empty text when this build was given none or it is not there.
std::string CorpusDir();

struct ExpectedFile {
  std::string name;
  int64_t pack_size = 0;
  int64_t unp_size = 0;
  uint32_t crc = 0;
  std::string time;  // "YYYY-MM-DDTHH:MM:SS.mmm", local DOS time
  std::string method;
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
  std::string list_error;  // empty when the reference engine listed it
  std::vector<ExpectedFile> files;
  std::map<std::string, std::string> data;  // name inside the archive -> SHA-256 of its content
};

// Test names and failure messages show a row by its archive's name.
void PrintTo(const ExpectedArchive& row, std::ostream* out);

// Every row of expected.json; empty when the corpus is absent or the file unreadable.
const std::vector<ExpectedArchive>& ExpectedArchives();

// One file block of a *.exp header dump.
struct DumpedFile {
  std::string name;
  int os = -1;
  int version = -1;
  int method = -1;
  int64_t packed = 0;
  int64_t unpacked = 0;
  uint32_t crc = 0;
  std::string date_time;  // "YYYY-MM-DD HH:MM:SS"
  bool encrypted = false;
};

std::vector<DumpedFile> ReadHeaderDump(const std::string& path);

// Every archive file of the corpus that starts a set or stands alone, and the later volumes too.
std::vector<std::string> CorpusArchiveFiles();

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// "YYYY-MM-DD?HH:MM:SS..." as a TDateTime; the separator between date and time may be any character.
TDateTime DateTimeFromText(const std::string& text);
std::string UpperHex(uint32_t value);  // as the component formats CRCs

std::string Sha256OfFile(const std::string& path);  // lower-case hex; empty when unreadable
std::optional<uint32_t> Crc32OfFile(const std::string& path);

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Paths of every symbolic link below folder whose target, resolved, lies outside folder.
std::vector<std::string> LinksLeadingOutside(const std::string& folder);

// What one pass of the component over an archive showed: OpenFile's scan, then Extract.
struct ComponentRun {
  bool opened = false;
  bool extracted = false;
  std::vector<TRARFileItem> listed;
  std::vector<std::pair<std::wstring, int>> processed;  // OnFileProcessed of the extraction, in order
  std::vector<int> errors;                              // nonzero OnError codes of both walks
  TRARArchiveInformation information;
};

// Opens archive_path with the component, lists it and extracts everything into destination (folders
// restored, existing files overwritten), answering password requests with password when given.
ComponentRun ListAndExtract(const std::string& archive_path, const std::string& destination,
                            const std::optional<std::string>& password);

}  // namespace orvelle::corpus

#endif
