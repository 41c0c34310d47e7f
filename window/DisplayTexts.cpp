#include "DisplayTexts.h"

#include <QDate>
#include <QTime>
#include <cfenv>
#include <cmath>

namespace orvelle::window {

namespace {

// n / 100 as text: the integer part, then only the decimals that are not trailing zeros.
QString HundredthsText(int64_t Hundredths, const QString& DecimalSeparator) {
  QString Text = QString::number(Hundredths / 100);
  int64_t Fraction = Hundredths % 100;
  if (Fraction == 0) return Text;
  QString Digits = QStringLiteral("%1").arg(Fraction, 2, 10, QLatin1Char('0'));
  if (Digits.endsWith(QLatin1Char('0'))) Digits.chop(1);
  return Text + DecimalSeparator + Digits;
}

// Rounds to the nearest integer with halves going to the even neighbour, whatever rounding mode the
// process was left in by a library.
long double RoundHalfEven(long double Value) {
  const int SavedMode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double Rounded = std::nearbyintl(Value);
  std::fesetround(SavedMode);
  return Rounded;
}

QString ScaledSize(int64_t Bytes, int64_t Unit, const char* UnitName, const QString& DecimalSeparator) {
  const long double Hundredths = static_cast<long double>(Bytes) / static_cast<long double>(Unit) * 100.0L;
  return HundredthsText(static_cast<int64_t>(RoundHalfEven(Hundredths)), DecimalSeparator) +
         QLatin1String(UnitName);
}

}  // namespace

QString FormatSize(int64_t Bytes, const QString& DecimalSeparator) {
  constexpr int64_t KB = 1024;
  constexpr int64_t MB = KB * 1024;
  constexpr int64_t GB = MB * 1024;
  if (Bytes < 0) return QStringLiteral("Error");
  if (Bytes < KB) return QString::number(Bytes) + QStringLiteral(" Byte");
  if (Bytes < MB) return ScaledSize(Bytes, KB, " KB", DecimalSeparator);
  if (Bytes < GB) return ScaledSize(Bytes, MB, " MB", DecimalSeparator);
  if (Bytes == GB) return QStringLiteral("1 GB");
  return ScaledSize(Bytes, GB, " GB", DecimalSeparator);
}

QString FormatSize(int64_t Bytes) {
  // Looking the locale up costs more than the formatting; it is taken once per run.
  static const QString DecimalSeparator = QLocale::system().decimalPoint();
  return FormatSize(Bytes, DecimalSeparator);
}

QString BoolToText(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }

QString ProposedOutputFolder(const QString& ArchivePath) {
  const qsizetype LastSeparator = ArchivePath.lastIndexOf(QLatin1Char('/'));
  const QString FolderPart = ArchivePath.left(LastSeparator + 1);
  const QString Name = ArchivePath.mid(LastSeparator + 1);
  const qsizetype LastDot = Name.lastIndexOf(QLatin1Char('.'));
  QString BaseName = LastDot >= 0 ? Name.left(LastDot) : Name;
  const qsizetype PartAt = BaseName.indexOf(QStringLiteral(".part"), 0, Qt::CaseSensitive);
  if (PartAt >= 1) BaseName.truncate(PartAt);
  return FolderPart + BaseName + QLatin1Char('/');
}

QString AttributeText(int32_t Attributes) {
  struct Letter {
    int32_t Value;
    const char* Text;
  };
  static constexpr Letter Letters[] = {{1, "R"}, {2, "H"}, {4, "S"}, {16, "D"}, {32, "A"}, {511, "F"}};
  for (const Letter& Entry : Letters)
    if (Entry.Value == Attributes) return QLatin1String(Entry.Text);
  return QString();
}

QString MethodText(uint32_t CompressionMethod) {
  static constexpr const char* Names[] = {"stored", "fastest", "fast", "normal", "good", "best"};
  if (CompressionMethod < 48 || CompressionMethod > 53) return QString();
  return QLatin1String(Names[CompressionMethod - 48]);
}

QString VersionText(uint32_t UnpackVersion) {
  return QString::number(UnpackVersion / 10) + QLatin1Char('.') + QString::number(UnpackVersion % 10);
}

namespace {

// The locale's long time format without its time-zone field: archive times carry no zone, and
// naming the viewer's zone would claim one.
QString LongTimeFormatWithoutZone(const QLocale& Locale) {
  const QString Format = Locale.timeFormat(QLocale::LongFormat);
  QString Result;
  bool Quoted = false;
  for (const QChar Character : Format) {
    if (Character == QLatin1Char('\'')) Quoted = !Quoted;
    if (!Quoted && Character == QLatin1Char('t')) continue;
    Result += Character;
  }
  return Result.trimmed();
}

}  // namespace

FileTimeFormatter::FileTimeFormatter(const QLocale& LocaleToUse)
    : Locale(LocaleToUse),
      DateFormat(LocaleToUse.dateFormat(QLocale::ShortFormat)),
      TimeFormat(LongTimeFormatWithoutZone(LocaleToUse)) {}

QString FileTimeFormatter::Format(component::TDateTime Time) {
  // Days since 30 December 1899; the fraction, taken without sign as the date-time convention has it,
  // is the time of day. Rounded to whole seconds so that 23:59:59.9999 does not show as 23:59:59.
  const double WholeDays = std::trunc(Time);
  int64_t Seconds = std::llround(std::fabs(Time - WholeDays) * 86400.0);
  int64_t Days = static_cast<int64_t>(WholeDays);
  if (Seconds >= 86400) {
    Seconds -= 86400;
    Days += Time < 0 ? -1 : 1;
  }
  if (Days != LastDays) {
    LastDays = Days;
    LastDateText = Locale.toString(QDate(1899, 12, 30).addDays(Days), DateFormat);
  }
  if (Seconds == 0) return LastDateText;
  if (Seconds != LastSeconds) {
    LastSeconds = Seconds;
    LastTimeText = Locale.toString(QTime(0, 0).addSecs(static_cast<int>(Seconds)), TimeFormat);
  }
  return LastDateText + QLatin1Char(' ') + LastTimeText;
}

QString FormatFileTime(component::TDateTime Time, const QLocale& Locale) {
  return FileTimeFormatter(Locale).Format(Time);
}

QString FormatFileTime(component::TDateTime Time) { return FormatFileTime(Time, QLocale::system()); }

QString TrimControlChars(const QString& Text) {
  qsizetype First = 0;
  qsizetype End = Text.size();
  while (First < End && Text.at(First).unicode() <= 32) ++First;
  while (End > First && Text.at(End - 1).unicode() <= 32) --End;
  return Text.mid(First, End - First);
}

int ProgressPercent(int64_t Total, int64_t Done) {
  if (Total <= 0) return 0;
  const long double Percent = 100.0L / static_cast<long double>(Total) * static_cast<long double>(Done);
  // A bar holds 0 to 100; an engine that reports more done than its total must not wrap the cast.
  if (Percent <= 0.0L) return 0;
  if (Percent >= 100.0L) return 100;
  return static_cast<int>(RoundHalfEven(Percent));
}

QString NamePart(const QString& Path) { return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1); }

QString FailureReason(int32_t ErrorCode, FailureScope Scope) {
  switch (ErrorCode) {
    case ERAR_NO_MEMORY: return QStringLiteral("out of memory");
    case ERAR_BAD_DATA:
      return Scope == FailureScope::File ? QStringLiteral("checksum error") : QStringLiteral("damaged archive");
    case ERAR_BAD_ARCHIVE: return QStringLiteral("not a RAR archive");
    case ERAR_UNKNOWN_FORMAT: return QStringLiteral("unknown compression or encryption");
    case ERAR_EOPEN:
      // Past the open, the engine fails to open only a further volume.
      return Scope == FailureScope::Open ? QStringLiteral("cannot open the file") : QStringLiteral("missing volume");
    case ERAR_ECREATE: return QStringLiteral("cannot create");
    case ERAR_ECLOSE: return QStringLiteral("cannot close the archive");
    case ERAR_EREAD: return QStringLiteral("read error");
    case ERAR_EWRITE: return QStringLiteral("cannot write, disk full");
    case ERAR_SMALL_BUF: return QStringLiteral("comment too long");
    case ERAR_MISSING_PASSWORD: return QStringLiteral("no password given");
    case ERAR_EREFERENCE: return QStringLiteral("link target missing");
    case ERAR_BAD_PASSWORD: return QStringLiteral("wrong password");
    case EngineLibraryMissing: return QStringLiteral("the engine library libunrar.so could not be loaded");
    default: return QStringLiteral("unknown error");
  }
}

}  // namespace orvelle::window
