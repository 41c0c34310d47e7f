// Where the real-archive corpus lies. Its absence is a fact of the machine (the corpus sits beside the
// checkout, not in it), so tests that need it ask here at run time and skip when it is not there.
#ifndef ORVELLE_TESTS_SUPPORT_CORPUS_H
#define ORVELLE_TESTS_SUPPORT_CORPUS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::test_support {

// The corpus folder: $ORVELLE_CORPUS_DIR when set, else the folder this build was configured with.
// Empty when it holds no rar/ folder.
std::string CorpusDir();
bool CorpusPresent();

// The path of an archive (or its dump) in the corpus's rar/ folder.
std::string CorpusArchive(const std::string& file_name);

// Every file of rar/ but the header dumps, in name order; empty without a corpus.
std::vector<std::string> CorpusArchiveNames();

// The bytes of a file in rar/, or nullopt when it is not there.
std::optional<std::vector<uint8_t>> ReadCorpusArchive(const std::string& file_name);

}  // namespace orvelle::test_support

#endif
