#include "DisplayTexts.h"

#include <QDate>
#include <QTime>
#include <cfenv>
#include <cmath>

namespace orvelle::window {

namespace {

// n / 100 as text: the integer part, then only the decimals that are not trailing zeros.
QString HundredthsText(int64_t hundredths, const QString& decimal_separator) {
  QString text = QString::number(hundredths / 100);
  int64_t fraction = hundredths % 100;
  if (fraction == 0) return text;
  QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
  if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
  return text + decimal_separator + digits;
}

// Rounds to the nearest integer with halves going to the even neighbour, whatever rounding mode the
// process was left in by a library.
long double RoundHalfEven(long double value) {
  const int saved_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyintl(value);
  std::fesetround(saved_mode);
  return rounded;
}

QString ScaledSize(int64_t bytes, int64_t unit, const char* unit_name, const QString& decimal_separator) {
  const long double hundredths = static_cast<long double>(bytes) / static_cast<long double>(unit) * 100.0L;
  return HundredthsText(static_cast<int64_t>(RoundHalfEven(hundredths)), decimal_separator) +
         QLatin1String(unit_name);
}

}  // namespace

QString FormatSize(int64_t bytes, const QString& decimal_separator) {
  constexpr int64_t kKb = 1024;
  constexpr int64_t kMb = kKb * 1024;
  constexpr int64_t kGb = kMb * 1024;
  if (bytes < 0) return QStringLiteral("Error");
  if (bytes < kKb) return QString::number(bytes) + QStringLiteral(" Byte");
  if (bytes < kMb) return ScaledSize(bytes, kKb, " KB", decimal_separator);
  if (bytes < kGb) return ScaledSize(bytes, kMb, " MB", decimal_separator);
  if (bytes == kGb) return QStringLiteral("1 GB");
  return ScaledSize(bytes, kGb, " GB", decimal_separator);
}

QString FormatSize(int64_t bytes) {
  // Looking the locale up costs more than the formatting; it is taken once per run.
  static const QString kDecimalSeparator = QLocale::system().decimalPoint();
  return FormatSize(bytes, kDecimalSeparator);
}

QString BoolToText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString ProposedOutputFolder(const QString& archive_path) {
  const qsizetype last_separator = archive_path.lastIndexOf(QLatin1Char('/'));
  const QString folder_part = archive_path.left(last_separator + 1);
  const QString name = archive_path.mid(last_separator + 1);
  const qsizetype last_dot = name.lastIndexOf(QLatin1Char('.'));
  QString base_name = last_dot >= 0 ? name.left(last_dot) : name;
  const qsizetype part_at = base_name.indexOf(QStringLiteral(".part"), 0, Qt::CaseSensitive);
  if (part_at >= 1) base_name.truncate(part_at);
  return folder_part + base_name + QLatin1Char('/');
}

QString AttributeText(int32_t attributes) {
  struct Letter {
    int32_t value;
    const char* text;
  };
  static constexpr Letter kLetters[] = {{1, "R"}, {2, "H"}, {4, "S"}, {16, "D"}, {32, "A"}, {511, "F"}};
  for (const Letter& entry : kLetters)
    if (entry.value == attributes) return QLatin1String(entry.text);
  return QString();
}

QString MethodText(uint32_t compression_method) {
  static constexpr const char* kNames[] = {"stored", "fastest", "fast", "normal", "good", "best"};
  if (compression_method < 48 || compression_method > 53) return QString();
  return QLatin1String(kNames[compression_method - 48]);
}

QString VersionText(uint32_t unpack_version) {
  return QString::number(unpack_version / 10) + QLatin1Char('.') + QString::number(unpack_version % 10);
}

namespace {

// The locale's long time format without its time-zone field: archive times carry no zone, and
// naming the viewer's zone would claim one.
QString LongTimeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar character : format) {
    if (character == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && character == QLatin1Char('t')) continue;
    result += character;
  }
  return result.trimmed();
}

}  // namespace

FileTimeFormatter::FileTimeFormatter(const QLocale& locale_to_use)
    : locale_(locale_to_use),
      date_format_(locale_to_use.dateFormat(QLocale::ShortFormat)),
      time_format_(LongTimeFormatWithoutZone(locale_to_use)) {}

QString FileTimeFormatter::Format(component::TDateTime time) {
  // Days since 30 December 1899; the fraction, taken without sign as the date-time convention has it,
  // is the time of day. Rounded to whole seconds so that 23:59:59.9999 does not show as 23:59:59.
  const double whole_days = std::trunc(time);
  int64_t seconds = std::llround(std::fabs(time - whole_days) * 86400.0);
  int64_t days = static_cast<int64_t>(whole_days);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += time < 0 ? -1 : 1;
  }
  if (days != last_days_) {
    last_days_ = days;
    last_date_text_ = locale_.toString(QDate(1899, 12, 30).addDays(days), date_format_);
  }
  if (seconds == 0) return last_date_text_;
  if (seconds != last_seconds_) {
    last_seconds_ = seconds;
    last_time_text_ = locale_.toString(QTime(0, 0).addSecs(static_cast<int>(seconds)), time_format_);
  }
  return last_date_text_ + QLatin1Char(' ') + last_time_text_;
}

QString FormatFileTime(component::TDateTime time, const QLocale& locale) {
  return FileTimeFormatter(locale).Format(time);
}

QString FormatFileTime(component::TDateTime time) { return FormatFileTime(time, QLocale::system()); }

QString TrimControlChars(const QString& text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && text.at(first).unicode() <= 32) ++first;
  while (end > first && text.at(end - 1).unicode() <= 32) --end;
  return text.mid(first, end - first);
}

int ProgressPercent(int64_t total, int64_t done) {
  if (total <= 0) return 0;
  const long double percent = 100.0L / static_cast<long double>(total) * static_cast<long double>(done);
  // A bar holds 0 to 100; an engine that reports more done than its total must not wrap the cast.
  if (percent <= 0.0L) return 0;
  if (percent >= 100.0L) return 100;
  return static_cast<int>(RoundHalfEven(percent));
}

QString NamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString FailureReason(int32_t error_code, FailureScope scope) {
  switch (error_code) {
    case ERAR_NO_MEMORY: return QStringLiteral("out of memory");
    case ERAR_BAD_DATA:
      return scope == FailureScope::File ? QStringLiteral("checksum error") : QStringLiteral("damaged archive");
    case ERAR_BAD_ARCHIVE: return QStringLiteral("not a RAR archive");
    case ERAR_UNKNOWN_FORMAT: return QStringLiteral("unknown compression or encryption");
    case ERAR_EOPEN:
      // Past the open, the engine fails to open only a further volume.
      return scope == FailureScope::Open ? QStringLiteral("cannot open the file") : QStringLiteral("missing volume");
    case ERAR_ECREATE: return QStringLiteral("cannot create");
    case ERAR_ECLOSE: return QStringLiteral("cannot close the archive");
    case ERAR_EREAD: return QStringLiteral("read error");
    case ERAR_EWRITE: return QStringLiteral("cannot write, disk full");
    case ERAR_SMALL_BUF: return QStringLiteral("comment too long");
    case ERAR_MISSING_PASSWORD: return QStringLiteral("no password given");
    case ERAR_EREFERENCE: return QStringLiteral("link target missing");
    case ERAR_BAD_PASSWORD: return QStringLiteral("wrong password");
    case kEngineLibraryMissing: return QStringLiteral("the engine library libunrar.so could not be loaded");
    default: return QStringLiteral("unknown error");
  }
}

}  // namespace orvelle::window
