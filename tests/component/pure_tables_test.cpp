// The component's pure pieces: texts of header values, sizes, dates, masks, name lists, destinations.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ArchiveTexts.h"
#include "DestinationPath.h"
#include "DosDateTime.h"
#include "MatchesMask.h"
#include "StringLists.h"
#include "TextConversion.h"

namespace orvelle::component {
namespace {

// Packs a DOS date and time. The date goes in the upper 16 bits, with year-1980 from bit 9, month
// from bit 5 and day in bits 0-4. The time goes in the lower bits, with hour from bit 11, minute
// from bit 5 and seconds halved. For 2010-01-01 12:34:56, the date is (30<<9)|(1<<5)|1 = 15393 and
// the time is 24576+1088+28 = 25692.
uint32_t DosValue(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
  const uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  return (date << 16) | time;
}

// Host codes 0 to 3 have names, and every other value up to 0xFFFFFFFF is "unknown".
TEST(HeaderTexts, HostSystemNames) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "DOS"},     {1, "IBM OS/2"}, {2, "Windows"},
                                                     {3, "Unix"},    {4, "unknown"},  {5, "unknown"},
                                                     {0xFFFFFFFF, "unknown"}};
  for (const auto& [Host, Text] : cases) EXPECT_EQ(HostOSText(Host), Text) << Host;
}

TEST(HeaderTexts, DictionaryCodeGivesSizeAndSevenMeansDirectory) {
  // The code is taken from bits 5-7. Code n gives 65536 << n, so code 6 gives 4194304. The 0x17
  // sets low bits only to show that they are ignored.
  for (uint32_t code = 0; code <= 6; ++code)
    EXPECT_EQ(DictionarySizeFromCode(code << 5 | 0x17), int64_t{65536} << code) << code;  // other bits ignored
  // 0xE0 is code 7, which gives no size.
  EXPECT_EQ(DictionarySizeFromCode(0xE0), std::nullopt);
}

TEST(HeaderTexts, DictSizeFieldWinsOverTheCodeThatCannotExceedFourMiB) {
  // The second argument is a size in KiB. When it is nonzero it wins over the code: 32768 KiB is
  // 32 MiB. When it is zero, the code is used instead, so code 2 gives 65536 << 2 = 262144.
  EXPECT_EQ(HeaderDictionarySize(6 << 5, 32768), int64_t{32} * 1024 * 1024);  // 32 MiB reported with code 6
  EXPECT_EQ(HeaderDictionarySize(2 << 5, 0), 262144);
  EXPECT_EQ(HeaderDictionarySize(0xE0, 0), std::nullopt);
  // 0xFFFFFFFF KiB must be multiplied in 64 bits.
  EXPECT_EQ(HeaderDictionarySize(0, 0xFFFFFFFF), int64_t{0xFFFFFFFF} * 1024);  // no 32-bit overflow
}

TEST(HeaderTexts, CrcIsUpperCaseHexWithoutLeadingZeros) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"}, {0x1A2B, "1A2B"}, {0xabcdef, "ABCDEF"}, {0x80000000, "80000000"}, {0xFFFFFFFF, "FFFFFFFF"}};
  for (const auto& [Crc, Text] : cases) EXPECT_EQ(CrcText(Crc), Text);
}

TEST(HeaderTexts, MakeInt64JoinsUnsignedWords) {
  // The first argument is the high word and the second is the low word, so the result is high *
  // 2^32 + low.
  EXPECT_EQ(MakeInt64(0, 0xFFFFFFFF), 4294967295);  // low word never sign-extended
  EXPECT_EQ(MakeInt64(1, 0), 4294967296);
  EXPECT_EQ(MakeInt64(2, 5), 2 * 4294967296LL + 5);
}

TEST(DosDateTime, ConvertsWithoutAnyTimeZone) {
  // The result counts days with the time of day as a fraction, so 12:34:56 adds 45296/86400. On
  // this scale 1980-01-01 is 29221 and 2010-01-01 is 40179. The 2012 case checks a leap day at
  // 23:59:58, which is 86398 seconds.
  const double expected = 40179.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0;  // 1 January 2010 12:34:56
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(DosValue(2010, 1, 1, 12, 34, 56)), expected);
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(DosValue(1980, 1, 1, 0, 0, 0)), 29221.0);
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(DosValue(2012, 2, 29, 23, 59, 58)), 40968.0 + 86398 / 86400.0);
}

TEST(DosDateTime, FieldsThatFormNoDateGiveZero) {
  struct Case {
    const char* what;
    uint32_t value;
  };
  const uint32_t good = DosValue(2010, 1, 1, 12, 34, 56);
  // Each case breaks one field of a valid value: the month in 4 bits from bit 21, the day in 5
  // bits from bit 16, the hour from bit 11 and the minute from bit 5. A seconds field of 30 means
  // 60 seconds. 2100 is no leap year. Any impossible field gives 0.0 for the whole value.
  const Case cases[] = {
      {"all zero", 0},
      {"month 0", good & ~(0xFu << 21)},
      {"month 13", (good & ~(0xFu << 21)) | (13u << 21)},
      {"day 0", good & ~(0x1Fu << 16)},
      {"30 February", DosValue(2011, 2, 30, 0, 0, 0)},
      {"29 February 2100", DosValue(2100, 2, 29, 0, 0, 0)},
      {"hour 24", (good & ~(0x1Fu << 11)) | (24u << 11)},
      {"minute 60", (good & ~(0x3Fu << 5)) | (60u << 5)},
      {"second 60", (good & ~0x1Fu) | 30u},
  };
  for (const auto& c : cases) EXPECT_EQ(DosDateTimeToDateTime(c.value), 0.0) << c.what;
}

TEST(DosDateTime, CalendarTimeKeepsEvenSecondsOnlyAndNeedsAnMsDosYear) {
  // Odd seconds drop to the even second below (57 becomes 56). Years run from 1980 to 1980+127 =
  // 2107, and an impossible date gives no value.
  EXPECT_EQ(CalendarTimeToDosDateTime({2010, 1, 1, 12, 34, 57}), DosValue(2010, 1, 1, 12, 34, 56));
  EXPECT_EQ(CalendarTimeToDosDateTime({2107, 12, 31, 23, 59, 59}), DosValue(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(CalendarTimeToDosDateTime({1979, 12, 31, 23, 59, 59}), std::nullopt);
  EXPECT_EQ(CalendarTimeToDosDateTime({2108, 1, 1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(CalendarTimeToDosDateTime({2011, 2, 29, 0, 0, 0}), std::nullopt);
}

TEST(MatchesMask, Table) {
  struct Case {
    const wchar_t* name;
    const wchar_t* mask;
    MaskResult expected;
  };
  using R = MaskResult;
  // The whole name must match. ASCII letters ignore case. "*" takes any run, "/" included, and "?"
  // takes exactly one character. Brackets hold sets and ranges, "!" negates them, and a trailing
  // "-" is literal. The long run of a's ending in b cannot meet the final c and must end as
  // NoMatch. In [_-a], '_' through 'a' holds '`', so 'A' matches through its lower case 'a' while
  // 'b' does not.
  const Case cases[] = {
      {L"notes.txt", L"*.txt", R::Match},
      {L"NOTES.TXT", L"*.txt", R::Match},
      {L"notes.txt.bak", L"*.txt", R::NoMatch},  // the whole name must match
      {L"notes.txt", L"notes", R::NoMatch},
      {L"", L"*", R::Match},
      {L"", L"", R::Match},
      {L"a", L"", R::NoMatch},
      {L"abc", L"a?c", R::Match},
      {L"ac", L"a?c", R::NoMatch},
      {L"abc", L"a*b*c", R::Match},
      {L"a/b/c.txt", L"a*c.txt", R::Match},  // "*" crosses folder separators
      {L"aXbXc", L"*b*c", R::Match},
      {L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", L"*a*a*a*a*a*a*a*a*c", R::NoMatch},
      {L"b", L"[abc]", R::Match},
      {L"B", L"[a-c]", R::Match},
      {L"d", L"[a-c]", R::NoMatch},
      {L"d", L"[!a-c]", R::Match},
      {L"b", L"[!a-c]", R::NoMatch},
      {L"-", L"[a-]", R::Match},
      {L"x1.log", L"x[0-9].LOG", R::Match},
      // A range spanning letters and other characters holds what lies between its ends as written,
      // and a letter also matches by its other case.
      {L"_", L"[A-z]", R::Match},
      {L"^", L"[A-z]", R::Match},
      {L"b", L"[_-a]", R::NoMatch},
      {L"B", L"[_-a]", R::NoMatch},
      {L"A", L"[_-a]", R::Match},
      {L"_", L"[_-a]", R::Match},
      {L"@", L"[!A-z]", R::Match},
      {L"q", L"[!A-z]", R::NoMatch},
      {L"\u00e9.txt", L"\u00c9.txt", R::NoMatch},  // only ASCII letters ignore case
      {L"\u00e9.txt", L"\u00e9.TXT", R::Match},
      {L"a", L"[a", R::Malformed},
      {L"a", L"[", R::Malformed},
      {L"a", L"[]", R::Malformed},
      {L"a", L"[!]", R::Malformed},
      {L"zzz", L"a*[b", R::Malformed},  // checked in full even when the name fails early
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.expected) << NarrowFromWide(c.name) << " ~ " << NarrowFromWide(c.mask);
}

// IndexOf on StringList compares exactly. THashedStringList ignores case and gives the first of
// the equal entries, yet still holds all three with their own case.
TEST(StringLists, PlainListComparesExactlyHashedListIgnoresCase) {
  StringList plain;
  THashedStringList hashed;
  for (const wchar_t* s : {L"docs/a.txt", L"B.TXT", L"b.txt"}) {
    plain.Add(s);
    hashed.Add(s);
  }
  EXPECT_EQ(plain.IndexOf(L"b.txt"), 2);
  EXPECT_EQ(plain.IndexOf(L"DOCS/A.TXT"), -1);
  EXPECT_EQ(hashed.IndexOf(L"DOCS/A.TXT"), 0);
  EXPECT_EQ(hashed.IndexOf(L"b.txt"), 1);  // the first of entries equal without case
  EXPECT_EQ(hashed.IndexOf(L"c.txt"), -1);
  EXPECT_EQ(hashed.Count(), 3);
  EXPECT_EQ(hashed.Strings(2), L"b.txt");
}

TEST(TextConversion, Utf8RoundTripKeepsInvalidBytes) {
  // These are two-, three- and four-byte sequences, each becoming one wide character. Invalid
  // bytes come back unchanged after the round trip.
  const std::string valid = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(WideFromNarrow(valid), L"caf\u00e9 \u20ac \U0001F600");
  EXPECT_EQ(NarrowFromWide(WideFromNarrow(valid)), valid);
  const std::string invalid = "a\xFF\xC3(\xE2\x82";  // stray byte, cut sequences
  EXPECT_EQ(NarrowFromWide(WideFromNarrow(invalid)), invalid);
}

TEST(DestinationPath, FolderKeptOrDropped) {
  // With true the stored folders are kept. With false only the part after the last "/" is kept.
  EXPECT_EQ(BuildDestinationName(L"/out/", L"docs/a.txt", true), L"/out/docs/a.txt");
  EXPECT_EQ(BuildDestinationName(L"/out/", L"docs/a.txt", false), L"/out/a.txt");
  EXPECT_EQ(BuildDestinationName(L"/out/", L"c:a.txt", false), L"/out/c:a.txt");  // ":" is no separator
  EXPECT_EQ(BuildDestinationName(L"/out/", L"a.txt", false), L"/out/a.txt");
}

TEST(DestinationPath, ContainmentResolvesDotsByText) {
  struct Case {
    const wchar_t* destination;
    const wchar_t* folder;
    bool inside;
  };
  // Containment is decided on the text alone, with "." and ".." resolved. Only a path strictly
  // below the folder counts, and relative folders are compared as given.
  const Case cases[] = {
      {L"/out/a.txt", L"/out/", true},
      {L"/out/docs/../a.txt", L"/out/", true},
      {L"/out//etc/passwd", L"/out/", true},  // an absolute stored name stays below the folder
      {L"/out/./a", L"/out/", true},
      {L"/out/../x", L"/out/", false},
      {L"/out/a/../../x", L"/out/", false},
      {L"/out/..", L"/out/", false},
      {L"/out/", L"/out/", false},  // the folder itself is no file inside it
      {L"/out/.", L"/out/", false},
      {L"/outside/x", L"/out/", false},
      {L"/out/x", L"/", true},
      {L"out/a", L"out/", true},
      {L"out/../../x", L"out/", false},
      {L"../out/a", L"../out/", true},
      {L"../other/a", L"../out/", false},
      {L"/out/a", L"/a/../out/", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LiesInsideFolder(c.destination, c.folder), c.inside)
        << NarrowFromWide(c.destination) << " in " << NarrowFromWide(c.folder);
}

}  // namespace
}  // namespace orvelle::component
