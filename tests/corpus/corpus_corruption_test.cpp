// Every corpus archive, cut short and with flipped bytes, through the component and the engine: each
// variant must end with a result (true or false), without a crash, and without a write outside the
// destination. A hang shows as the test's time limit running out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "corpus_support.h"

namespace orvelle::component::corpus_test {
namespace {

namespace fs = std::filesystem;

struct Variant {
  std::string label;
  std::string bytes;
};

// Where the archive proper starts: after a self-extractor's code the signature may come later.
size_t SignatureEnd(const std::string& bytes) {
  static const std::string kRar5("Rar!\x1a\x07\x01\x00", 8);
  static const std::string kRar4("Rar!\x1a\x07\x00", 7);
  size_t at = bytes.find(kRar5);
  if (at != std::string::npos) return at + kRar5.size();
  at = bytes.find(kRar4);
  if (at != std::string::npos) return at + kRar4.size();
  return 0;
}

std::vector<Variant> Corruptions(const std::string& original) {
  std::vector<Variant> variants;
  size_t size = original.size();
  size_t signature_end = SignatureEnd(original);
  const std::pair<const char*, size_t> cuts[] = {
      {"cut after the signature", signature_end}, {"cut at 1/4", size / 4},    {"cut at 1/2", size / 2},
      {"cut at 3/4", size * 3 / 4},              {"last byte missing", size - 1},
  };
  for (const auto& [label, length] : cuts) {
    if (length < size) variants.push_back({label, original.substr(0, length)});
  }
  // A few fixed places: the first headers (sizes and counts live there), then spread over the rest.
  std::vector<size_t> flips = {signature_end, signature_end + 3, signature_end + 9, signature_end + 20,
                               signature_end + 31, size / 3, size / 2, size * 2 / 3, size - 2};
  uint32_t state = static_cast<uint32_t>(size) * 2654435761u + 1;
  for (int i = 0; i < 4; ++i) {
    state = state * 1664525u + 1013904223u;
    flips.push_back(signature_end + state % (size - signature_end + 1));
  }
  for (size_t position : flips) {
    if (position >= size) continue;
    Variant variant{"byte " + std::to_string(position) + " flipped", original};
    variant.bytes[position] = static_cast<char>(variant.bytes[position] ^ 0xA5);
    variants.push_back(std::move(variant));
  }
  // Headers that claim huge sizes: every byte of the first header block set high.
  Variant high{"first header bytes set to 0xFF", original};
  for (size_t i = signature_end; i < std::min(size, signature_end + 24); ++i) high.bytes[i] = '\xFF';
  variants.push_back(std::move(high));
  return variants;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

class DamagedArchive : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedArchive, EndsWithAResultAndWritesOnlyInsideTheDestination) {
  const std::string& archive = GetParam();
  std::ifstream in(CorpusDir() + "/rar/" + archive, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string original = content.str();
  ASSERT_GT(original.size(), 8u);

  for (const Variant& variant : Corruptions(original)) {
    SCOPED_TRACE(archive + ", " + variant.label);
    // Printed before the run, so that a crash still names the variant that caused it.
    std::cout << "variant: " << variant.label << std::endl;
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string input = scratch.path() + "/in";
    const std::string destination = scratch.path() + "/dest";
    fs::create_directory(input);
    fs::create_directory(destination);
    std::ofstream(input + "/" + archive, std::ios::binary) << variant.bytes;

    ComponentRun run = ListAndExtract(input + "/" + archive, destination, std::string("password"));
    // A false result is always explained by a code, in OnError or (the walk going on past a failed file)
    // in OnFileProcessed.
    if (!run.extracted) {
      bool code_given = !run.errors.empty();
      for (const auto& [name, result] : run.processed) code_given = code_given || result != 0;
      EXPECT_TRUE(code_given) << "a false result with no code given; listed " << run.listed.size() << ", opened "
                              << run.opened;
    }

    EXPECT_EQ(NamesIn(scratch.path()), (std::set<std::string>{"dest", "in"}));
    EXPECT_EQ(NamesIn(input), std::set<std::string>{archive});
    EXPECT_EQ(LinksLeadingOutside(destination), std::vector<std::string>{});
  }
}

std::string ParamName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedArchive, ::testing::ValuesIn(CorpusArchiveNames()), ParamName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedArchive);

}  // namespace
}  // namespace orvelle::component::corpus_test
