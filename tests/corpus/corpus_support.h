// What the corpus tests share beyond tests/support: the checks on extracted files and one pass of the
// component over an archive.
#ifndef ORVELLE_TESTS_CORPUS_CORPUS_SUPPORT_H
#define ORVELLE_TESTS_CORPUS_CORPUS_SUPPORT_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RAR.h"
#include "corpus.h"
#include "expected_listing.h"
#include "header_dump.h"
#include "scratch_folder.h"

namespace orvelle::component::corpus_test {

using test_support::CorpusArchive;
using test_support::CorpusArchiveNames;
using test_support::CorpusDir;
using test_support::DumpedFile;
using test_support::ExpectedArchive;
using test_support::ExpectedArchives;
using test_support::ExpectedFile;
using test_support::ReadHeaderDump;
using test_support::ScratchFolder;

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// "YYYY-MM-DD?HH:MM:SS..." as a TDateTime; the separator between date and time may be any character.
TDateTime DateTimeFromText(const std::string& text);
std::string UpperHex(uint32_t value);  // as the component formats CRCs

std::string Sha256OfFile(const std::string& path);  // lower-case hex; empty when unreadable
std::optional<uint32_t> Crc32OfFile(const std::string& path);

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

}  // namespace orvelle::component::corpus_test

#endif
