// The texts the main window shows for an archive and its files, and the small decisions behind its
// commands. Plain functions with no widgets, so that tests reach them directly.
#ifndef ORVELLE_DISPLAYTEXTS_H
#define ORVELLE_DISPLAYTEXTS_H

#include <QLocale>
#include <QString>
#include <cstdint>

#include "RAR.h"

namespace orvelle::window {

// Size text with " Byte", " KB", " MB" or " GB"; "Error" for a negative count. The unit comes from the
// exact count, then the quotient is rounded to two decimals, halves to even (1152 gives "1.12 KB").
QString FormatSize(int64_t Bytes, const QString& DecimalSeparator);
// The same with the decimal separator of the user's locale.
QString FormatSize(int64_t Bytes);

QString BoolToText(bool Value);

// Output folder proposed for an archive path: its folder, the base name cut before the first ".part"
// found after the first character, and a trailing "/" (/data/backup.part01.rar -> /data/backup/).
QString ProposedOutputFolder(const QString& ArchivePath);

// Letter of an attribute word that equals exactly one of the known values, else empty.
QString AttributeText(int32_t Attributes);
// "stored" .. "best" for the method codes '0' .. '5', else empty.
QString MethodText(uint32_t CompressionMethod);
// "major.minor" from major * 10 + minor.
QString VersionText(uint32_t UnpackVersion);
// The locale's short date, then a blank and its long time unless the time is exactly midnight.
QString FormatFileTime(component::TDateTime Time, const QLocale& Locale);
QString FormatFileTime(component::TDateTime Time);

// FormatFileTime for long runs of entries: the formats are looked up once, and the date and time
// texts of the entry before are reused, since the files of one archive often share them.
class FileTimeFormatter {
 public:
  explicit FileTimeFormatter(const QLocale& Locale);
  QString Format(component::TDateTime Time);

 private:
  QLocale Locale;
  QString DateFormat;
  QString TimeFormat;
  int64_t LastDays = INT64_MIN;
  QString LastDateText;
  int64_t LastSeconds = -1;
  QString LastTimeText;
};

// Removes leading and trailing characters whose codes are at most 32 (blanks and control characters).
QString TrimControlChars(const QString& Text);

// Bar position: 100 / Total * Done in extended precision, rounded half to even, held to 0..100;
// 0 when Total is not positive.
int ProgressPercent(int64_t Total, int64_t Done);

// Where a result code came from: opening the archive, reading its headers, or processing one file.
enum class FailureScope { Open, Archive, File };
// The component's own code for an engine library that could not be loaded.
inline constexpr int32_t EngineLibraryMissing = 99;
// A failure's reason in plain words ("wrong password", "checksum error", "missing volume"...).
QString FailureReason(int32_t ErrorCode, FailureScope Scope);

// The file name part of a path: the text after its last "/", or the whole text.
QString NamePart(const QString& Path);

}  // namespace orvelle::window

#endif
