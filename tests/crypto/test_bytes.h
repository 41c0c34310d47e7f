// Hex and text helpers for the crypto tests.
#ifndef ORVELLE_TESTS_CRYPTO_TEST_BYTES_H
#define ORVELLE_TESTS_CRYPTO_TEST_BYTES_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::crypto::testing {

inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline std::string ToHex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace orvelle::crypto::testing

#endif
