// Decodes every plain corpus archive with both libraries and prints, per entry, whether the bytes
// match the reference, then a summary by codec. Used to decide ChooseDecoder; run it by hand.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "decode/byte_sources.h"
#include "corpus_reference.h"

using namespace orvelle::engine;
using namespace orvelle::engine::decode_test;

namespace {

// Gives the version label that starts each printed kind; a value outside the switch prints as "?".
const char* CodecName(Codec codec) {
  switch (codec) {
    case Codec::Rar15: return "1.5";
    case Codec::Rar20: return "2.0";
    case Codec::Rar29: return "2.9";
    case Codec::Rar50: return "5.0";
    case Codec::Rar70: return "7.0";
  }
  return "?";
}

// Any library other than Libarchive prints as "unarr".
const char* LibraryName(DecoderLibrary library) {
  return library == DecoderLibrary::Libarchive ? "libarchive" : "unarr";
}

}  // namespace

int main() {
  // An empty corpus path stops the survey with status 1 instead of printing an empty summary.
  if (CorpusDir().empty()) {
    std::fprintf(stderr, "no corpus beside the checkout (set ORVELLE_CORPUS_DIR)\n");
    return 1;
  }
  // (codec, solid, stored, library) -> {good, bad}
  std::map<std::string, std::pair<int, int>> summary;
  // Wall time summed per library name; it covers opening the file, opening the decoder and
  // decoding, but not matching.
  std::map<std::string, double> seconds;
  for (const ReferenceArchive& archive : LoadCorpusArchives()) {
    if (!archive.plain) {
      continue;
    }
    for (DecoderLibrary library : {DecoderLibrary::Libarchive, DecoderLibrary::Unarr}) {
      const auto start = std::chrono::steady_clock::now();
      int result = 0;
      std::shared_ptr<ByteSource> source = FileByteSource::Open(archive.path, &result);
      std::vector<DecodedEntry> decoded;
      // end starts as the open result, so a file that fails to open is reported through the
      // MISSING verdict.
      int end = result;
      if (source) {
        auto decoder = OpenDecoder(library, source, &result);
        // end is DecodeAll's return when a decoder opens, and OpenDecoder's result otherwise.
        end = decoder ? DecodeAll(*decoder, &decoded) : result;
      }
      seconds[LibraryName(library)] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // matches is indexed like decoded, and each element is compared by address with a reference
      // entry.
      const auto matches = MatchEntries(archive, decoded);
      for (const ReferenceEntry& entry : archive.entries) {
        if (!entry.regular) {
          continue;
        }
        // An entry stays MISSING, with the run's end code, unless some decoded entry maps to it;
        // if several do, the last one decides.
        std::string verdict = "MISSING(end " + std::to_string(end) + ")";
        bool good = false;
        for (size_t i = 0; i < decoded.size(); ++i) {
          if (matches[i] == &entry) {
            good = decoded[i].result == 0 && MatchesReference(entry, decoded[i].bytes);
            // A nonzero result reports "error N"; a zero result with differing bytes reports
            // "WRONG BYTES".
            verdict = good ? "ok" : decoded[i].result != 0 ? "error " + std::to_string(decoded[i].result)
                                                            : "WRONG BYTES";
          }
        }
        const std::string kind = std::string(CodecName(entry.codec)) + (archive.solid ? " solid" : " non-solid") +
                                 (entry.stored ? " stored" : " compressed");
        std::printf("%-34s %-28s %-26s %-10s %s\n", archive.file_name.c_str(), entry.name.c_str(), kind.c_str(),
                    LibraryName(library), verdict.c_str());
        // Keys look like "2.9 solid compressed | unarr"; std::map prints them in sorted key order.
        auto& counts = summary[kind + " | " + LibraryName(library)];
        (good ? counts.first : counts.second)++;
      }
    }
  }
  std::printf("\nsummary (kind | library: correct / failed)\n");
  for (const auto& [kind, counts] : summary) {
    std::printf("  %-45s %d / %d\n", kind.c_str(), counts.first, counts.second);
  }
  for (const auto& [library, total] : seconds) {
    std::printf("time %s, every plain archive once: %.3f s\n", library.c_str(), total);
  }

  // The engine's way: each plain archive with the library ChooseDecoder gives its first decodable entry.
  constexpr int kRounds = 50;
  int archives = 0;
  uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    // The corpus is reloaded in every round, so its loading time is included in the timing.
    for (const ReferenceArchive& archive : LoadCorpusArchives()) {
      DecoderLibrary library{};
      bool decodable = false;
      for (const ReferenceEntry& entry : archive.entries) {
        // Short-circuiting leaves library as chosen by the first regular entry ChooseDecoder
        // accepts; later entries are not asked.
        decodable = decodable || (entry.regular && ChooseDecoder(archive.RequestFor(entry), &library));
      }
      if (!archive.plain || !decodable) {
        continue;
      }
      int result = 0;
      auto decoder = OpenDecoder(library, FileByteSource::Open(archive.path, &result), &result);
      std::vector<DecodedEntry> decoded;
      if (decoder) {
        DecodeAll(*decoder, &decoded);
      }
      for (const DecodedEntry& entry : decoded) {
        bytes += entry.bytes.size();
      }
      // Archives are counted only in the first round, so the figure is per pass, like the bytes
      // divided by kRounds.
      archives += round == 0 ? 1 : 0;
    }
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 2.5 s over 50 rounds is 50 ms per pass, and with 25 archives that is 2 ms per
  // archive.
  std::printf("chosen library: %d archives, %.2f ms per pass over all of them (%.1f ms per archive), %llu bytes per pass\n",
              archives, 1000 * total / kRounds, 1000 * total / kRounds / archives,
              static_cast<unsigned long long>(bytes / kRounds));
  return 0;
}
