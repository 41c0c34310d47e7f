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
QString FormatSize(int64_t bytes, const QString& decimal_separator);
// The same with the decimal separator of the user's locale.
QString FormatSize(int64_t bytes);

QString BoolToText(bool value);

// Output folder proposed for an archive path: its folder, the base name cut before the first ".part"
// found after the first character, and a trailing "/" (/data/backup.part01.rar -> /data/backup/).
QString ProposedOutputFolder(const QString& archive_path);

// Letter of an attribute word that equals exactly one of the known values, else empty.
QString AttributeText(int32_t attributes);
// "stored" .. "best" for the method codes '0' .. '5', else empty.
QString MethodText(uint32_t compression_method);
// "major.minor" from major * 10 + minor.
QString VersionText(uint32_t unpack_version);
// The locale's short date, then a blank and its long time unless the time is exactly midnight.
QString FormatFileTime(component::TDateTime time, const QLocale& locale);
QString FormatFileTime(component::TDateTime time);

// FormatFileTime for long runs of entries: the formats are looked up once, and the date and time
// texts of the entry before are reused, since the files of one archive often share them.
class FileTimeFormatter {
 public:
  explicit FileTimeFormatter(const QLocale& locale);
  QString Format(component::TDateTime time);

 private:
  QLocale locale_;
  QString date_format_;
  QString time_format_;
  int64_t last_days_ = INT64_MIN;
  QString last_date_text_;
  int64_t last_seconds_ = -1;
  QString last_time_text_;
};

// Removes leading and trailing characters whose codes are at most 32 (blanks and control characters).
QString TrimControlChars(const QString& text);

// Bar position: 100 / total * done in extended precision, rounded half to even, held to 0..100;
// 0 when total is not positive.
int ProgressPercent(int64_t total, int64_t done);

// Where a result code came from: opening the archive, reading its headers, or processing one file.
enum class FailureScope { Open, Archive, File };
// The component's own code for an engine library that could not be loaded.
inline constexpr int32_t kEngineLibraryMissing = 99;
// A failure's reason in plain words ("wrong password", "checksum error", "missing volume"...).
QString FailureReason(int32_t error_code, FailureScope scope);

// The file name part of a path: the text after its last "/", or the whole text.
QString NamePart(const QString& path);

}  // namespace orvelle::window

#endif
