// Cost of the key derivations (paid once per password and salt, so once per archive in the usual
// case) and throughput of the per-byte work: AES-CBC decryption, CRC-32, BLAKE2sp.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/rar_crypto.h"

namespace orvelle::crypto {
namespace {

constexpr size_t kBufferSize = 1 << 20;

void BmRar3KeyDerivation(benchmark::State& state) {
  const Rar3Salt salt = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string password(static_cast<size_t>(state.range(0)), 'p');
  for (auto _ : state) benchmark::DoNotOptimize(DeriveRar3Key(password, salt));
}
// 8 characters; 40, where the archiver's in-place hashing has to be replayed.
BENCHMARK(BmRar3KeyDerivation)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);

void BmRar5KeyDerivation(benchmark::State& state) {
  const Rar5Salt salt{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeriveRar5Keys("password", salt, static_cast<unsigned>(state.range(0))));
  }
}
// 15 is what the archiver writes by default (and what the corpus archives use).
BENCHMARK(BmRar5KeyDerivation)->Arg(15)->Unit(benchmark::kMillisecond);

void BmAes256CbcDecrypt(benchmark::State& state) {
  const std::vector<uint8_t> key(32, 7), iv(16, 9);
  std::vector<uint8_t> data(kBufferSize, 0x5A);
  AesCbcDecryptor decryptor(key, iv);
  for (auto _ : state) benchmark::DoNotOptimize(decryptor.Process(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BmAes256CbcDecrypt);

void BmCrc32(benchmark::State& state) {
  const std::vector<uint8_t> data(kBufferSize, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BmCrc32);

void BmBlake2sp(benchmark::State& state) {
  const std::vector<uint8_t> data(kBufferSize, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(Blake2sp(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BmBlake2sp);

}  // namespace
}  // namespace orvelle::crypto
