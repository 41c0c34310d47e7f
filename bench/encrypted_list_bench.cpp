// Opening and listing a header-encrypted archive of 10,000 entries through TRAR::OpenFile against
// the same archive unencrypted. Goal: encrypted within 1.5 x plain plus one key derivation.
//
// usage: encrypted_list_bench [entry count, default 10000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "bulk_archives.h"
#include "crypto/rar_crypto.h"

namespace {

constexpr const char* kPassword = "benchmark password";
constexpr int kRepeats = 3;
constexpr unsigned kRar5KdfLog2 = 15;  // the archiver's own setting

// Seconds for one key derivation of the format, fastest of a few.
double KeyDerivationSeconds(rarfixture::Format format) {
  double best = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (format == rarfixture::Format::Rar5) {
      const auto keys = orvelle::crypto::DeriveRar5Keys(kPassword, orvelle::crypto::Rar5Salt{}, kRar5KdfLog2);
      (void)keys;
    } else {
      const orvelle::crypto::Rar3Key key = orvelle::crypto::DeriveRar3Key(kPassword, orvelle::crypto::Rar3Salt{});
      (void)key;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || seconds < best) best = seconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // strtoull gives 0 for text without digits.
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  bench::ScratchDir scratch("encrypted-list-bench");
  if (!bench::ScratchMade(scratch, "encrypted_list_bench")) return bench::kCannotRun;
  bool all_met = true;
  for (const rarfixture::Format format : {rarfixture::Format::Rar5, rarfixture::Format::Rar4}) {
    const char* label = format == rarfixture::Format::Rar5 ? "RAR5" : "RAR4";
    rarfixture::ArchiveOptions plain_options;
    plain_options.format = format;
    // The encrypted options start as a copy of the plain ones, so the two archives differ only in
    // password, header encryption and the KDF setting.
    rarfixture::ArchiveOptions encrypted_options = plain_options;
    encrypted_options.password = kPassword;
    encrypted_options.encrypt_headers = true;
    encrypted_options.rar5_kdf_log2 = kRar5KdfLog2;
    const std::string plain = scratch / (std::string(label) + "-plain.rar");
    const std::string encrypted = scratch / (std::string(label) + "-encrypted.rar");
    for (const auto& [path, options] : {std::pair{plain, plain_options}, std::pair{encrypted, encrypted_options}}) {
      const rarfixture::WriteResult written = rarfixture::WriteManyFiles(path, options, count, 16);
      if (!written.ok) {
        std::fprintf(stderr, "encrypted_list_bench: cannot write %s: %s\n", path.c_str(), written.error.c_str());
        return bench::kFailed;
      }
    }

    auto listing = [&](const std::string& archive, const std::string& password) {
      return bench::Fastest(kRepeats, [&] {
        // Each listing runs in a forked child; one that fails, or counts a number of entries other
        // than count, exits 1, which Fastest takes as failure.
        return bench::RunInChild([&] {
          const bench::ComponentResult result = bench::ListWithComponent(archive, password);
          if (result.ok && result.files == static_cast<int>(count)) return 0;
          std::fprintf(stderr, "encrypted_list_bench: listed %d of %llu files (%s)\n", result.files,
                       static_cast<unsigned long long>(count), result.failure.c_str());
          return 1;
        });
      });
    };
    const bench::ChildRun plain_run = listing(plain, "");
    const bench::ChildRun encrypted_run = listing(encrypted, kPassword);
    if (!plain_run.ok || !encrypted_run.ok) {
      // Names the archive that failed: the plain one when it failed, otherwise the encrypted one.
      std::fprintf(stderr, "encrypted_list_bench: the engine failed to list the %s %s archive\n", label,
                   plain_run.ok ? "header-encrypted" : "plain");
      return bench::kFailed;
    }
    const double kdf = KeyDerivationSeconds(format);
    std::printf("list %llu entries, %s: plain %.3f s, headers encrypted %.3f s, one key derivation %.3f s\n",
                static_cast<unsigned long long>(count), label, plain_run.seconds, encrypted_run.seconds, kdf);
    // Subtracts one derivation so its fixed cost does not count against the header work: 0.9 s
    // encrypted, 0.2 s derivation and 0.5 s plain give 1.4, which is met.
    all_met &= bench::ReportRatio("(encrypted - one key derivation) / plain",
                                  (encrypted_run.seconds - kdf) / plain_run.seconds, 1.5);
  }
  // Both formats are reported before the result, and one missed goal makes the whole run
  // kGoalMissed.
  return all_met ? bench::kGoalsMet : bench::kGoalMissed;
}
