#include <gtest/gtest.h>

#include "volume/volume_names.h"

namespace {

using orvelle::engine::NextVolumeNameNewScheme;
using orvelle::engine::NextVolumeNameOldScheme;

struct NameCase {
  const char* current;
  const char* next;
};

TEST(VolumeNames, NewSchemeKeepsDigitCountAndCarries) {
  const NameCase cases[] = {
      {"set.part1.rar", "set.part2.rar"},
      {"set.part09.rar", "set.part10.rar"},
      {"set.part99.rar", "set.part100.rar"},
      {"set.part001.rar", "set.part002.rar"},
      {"dir.v2/set.part9.RAR", "dir.v2/set.part10.RAR"},
      {"set.part1.exe", "set.part2.rar"},  // a self-extracting first volume goes on as .rar
      {"set.part1.sfx", "set.part2.rar"},
      {"set.rar", ""},                     // no number: the new scheme does not apply
      {"12/set.rar", ""},                  // digits of a folder do not count
      {"noextension", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(NextVolumeNameNewScheme(c.current), c.next) << c.current;
}

TEST(VolumeNames, OldSchemeRunsThroughLetters) {
  const NameCase cases[] = {
      {"set.rar", "set.r00"},     {"set.r00", "set.r01"},   {"set.r09", "set.r10"},
      {"set.r99", "set.s00"},     {"set.s05", "set.s06"},   {"set.exe", "set.r00"},
      {"SET.RAR", "SET.R00"},     {"a.b/set.r41", "a.b/set.r42"},
      {"set.txt", ""},            {"set.z99", ""},           {"set", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(NextVolumeNameOldScheme(c.current), c.next) << c.current;
}

}  // namespace
