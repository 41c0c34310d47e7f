// The window's texts and small decisions, without widgets.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "DisplayTexts.h"
#include "FolderListing.h"

namespace orvelle::window {

// Runs without widgets, checking DisplayTexts and FolderListing functions on fixed inputs, one
// data row per case.
class DisplayTextsTest : public QObject {
  Q_OBJECT

 private slots:
  // The "_data" slots that give a test its rows are named as Qt Test looks for them, kept out of the
  // naming check.
  void FormatSizeText_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    // Each row divides by 1024 as long as the result reaches the next unit, with up to two
    // decimals and no trailing zeros: 1030 / 1024 = 1.0059 shows as "1.01 KB", while 1029 / 1024 =
    // 1.0049 shows as "1 KB".
    const struct {
      qint64 bytes;
      const char* separator;
      const char* expected;
    } cases[] = {
        {-1, ".", "Error"},
        {INT64_MIN, ".", "Error"},
        {0, ".", "0 Byte"},
        {1023, ".", "1023 Byte"},
        {1024, ".", "1 KB"},
        {1029, ".", "1 KB"},
        {1030, ".", "1.01 KB"},
        {1152, ".", "1.12 KB"},  // 112.5 hundredths: the half goes to the even neighbour
        {1408, ".", "1.38 KB"},  // 137.5 goes up to the even 138
        {1536, ".", "1.5 KB"},
        {1048575, ".", "1024 KB"},
        {1048576, ".", "1 MB"},
        {1073741823, ".", "1024 MB"},
        {1073741824, ".", "1 GB"},
        {1073741825, ".", "1 GB"},
        {1610612736, ".", "1.5 GB"},
        {INT64_MAX, ".", "8589934592 GB"},
        {1536, ",", "1,5 KB"},
        {1030, ",", "1,01 KB"},
    };
    // Row names combine the byte count and the separator, so both the "." and the "," row for 1536
    // get their own names.
    for (const auto& c : cases)
      QTest::addRow("%lld with '%s'", static_cast<long long>(c.bytes), c.separator)
          << c.bytes << QString::fromLatin1(c.separator) << QString::fromLatin1(c.expected);
  }
  void FormatSizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    // The rows require 1048575 to round to "1024 KB" rather than move up to MB, INT64_MAX to reach
    // "8589934592 GB" without overflow, and negatives to give "Error".
    QCOMPARE(FormatSize(bytes, separator), expected);
  }

  void FormatSizeUsesTheLocaleSeparator() {
    // Without a separator argument, FormatSize must use the system locale's decimal point.
    QCOMPARE(FormatSize(1536), QStringLiteral("1") + QLocale::system().decimalPoint() + QStringLiteral("5 KB"));
  }

  void BoolTexts() {
    QCOMPARE(BoolToText(true), QStringLiteral("True"));
    QCOMPARE(BoolToText(false), QStringLiteral("False"));
  }

  void ProposedFolder_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // The expected folders keep the path, cut the name at the first ".part" that is not its first
    // character, otherwise drop only the last extension, and append "/": "archive.tar.rar" keeps
    // ".tar".
    const char* cases[][2] = {
        {"/data/backup.part01.rar", "/data/backup/"},
        {"/data/photos.rar", "/data/photos/"},
        {"/data/setup.exe", "/data/setup/"},
        {"/data/archive.tar.rar", "/data/archive.tar/"},
        {"/data/Backup.PART1.rar", "/data/Backup.PART1/"},  // matched case-sensitively
        {"/data/my.partial.set.rar", "/data/my/"},          // and anywhere in the base name
        {"/data/archive", "/data/archive/"},
        {"/data/.part1.rar", "/data/.part1/"},  // at the first character it does not cut
        {"/data/.rar", "/data//"},              // the whole name is an extension
        {"/data.d/archive", "/data.d/archive/"},  // a dot in a folder is no extension
        {"C:backup.rar", "C:backup/"},            // ":" separates nothing here
        {"backup.rar", "backup/"},
    };
    // The chosen path doubles as the row name.
    for (const auto& c : cases) QTest::newRow(c[0]) << QString::fromUtf8(c[0]) << QString::fromUtf8(c[1]);
  }
  void ProposedFolder() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(ProposedOutputFolder(chosen), expected);
  }

  void Attributes_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("expected");
    const struct {
      int value;
      const char* text;
    } cases[] = {{1, "R"}, {2, "H"},  {4, "S"},  {16, "D"}, {32, "A"}, {511, "F"},
                 {0, ""},  {33, ""},  {48, ""},  {3, ""},   {-1, ""}};
    // Each single value of 1, 2, 4, 16 and 32 has its letter, as 511 has "F"; combinations such as
    // 33 and 48, zero and negatives give an empty text.
    for (const auto& c : cases) QTest::addRow("%d", c.value) << c.value << QString::fromLatin1(c.text);
  }
  void Attributes() {
    QFETCH(int, attributes);
    QFETCH(QString, expected);
    QCOMPARE(AttributeText(attributes), expected);
  }

  void Methods_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<uint>("method");
    QTest::addColumn<QString>("expected");
    const struct {
      uint code;
      const char* text;
    } cases[] = {{47, ""},     {48, "stored"}, {49, "fastest"}, {50, "fast"}, {51, "normal"},
                 {52, "good"}, {53, "best"},   {54, ""},        {0, ""},      {0xFFFFFFFFu, ""}};
    // Only the six codes 48 to 53 have names; their neighbours 47 and 54, zero and the largest
    // unsigned value give empty texts.
    for (const auto& c : cases) QTest::addRow("%u", c.code) << c.code << QString::fromLatin1(c.text);
  }
  void Methods() {
    QFETCH(uint, method);
    QFETCH(QString, expected);
    QCOMPARE(MethodText(method), expected);
  }

  void Versions_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<uint>("version");
    QTest::addColumn<QString>("expected");
    const struct {
      uint value;
      const char* text;
    } cases[] = {{29, "2.9"}, {20, "2.0"}, {5, "0.5"}, {100, "10.0"}, {0, "0.0"}, {4294967295u, "429496729.5"}};
    for (const auto& c : cases) QTest::addRow("%u", c.value) << c.value << QString::fromLatin1(c.text);
  }
  void Versions() {
    QFETCH(uint, version);
    QFETCH(QString, expected);
    QCOMPARE(VersionText(version), expected);
  }

  void FileTimes_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("expected");
    // 40484 is 2 November 2010.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // The date text comes from the same locale and format the test passes to FormatFileTime, so
    // the rows do not spell out the date itself.
    const QDate day(2010, 11, 2);
    const QString date = locale.toString(day, QLocale::ShortFormat);
    QTest::newRow("midnight shows the date alone") << 40484.0 << date;
    // The long time format without a time zone: archive times have none.
    QTest::newRow("two seconds past midnight") << 40484.0 + 2.0 / 86400 << date + QStringLiteral(" 12:00:02 AM");
    // 18 hours, 1 minute and 44 seconds as a fraction of the 86400 seconds in a day.
    QTest::newRow("evening") << 40484.0 + (18 * 3600 + 1 * 60 + 44) / 86400.0 << date + QStringLiteral(" 6:01:44 PM");
    // 0.9999999999 days is 86399.99999 seconds, which rounds to 86400, the next midnight, so the
    // next day's date is shown alone.
    QTest::newRow("a hair before the next midnight rounds to it")
        << 40484.0 + 0.9999999999 << locale.toString(day.addDays(1), QLocale::ShortFormat);
  }
  void FileTimes() {
    QFETCH(double, time);
    QFETCH(QString, expected);
    // A fixed US English locale makes the 12-hour clock and the AM/PM marks independent of the
    // machine's settings.
    QCOMPARE(FormatFileTime(time, QLocale(QLocale::English, QLocale::UnitedStates)), expected);
  }

  void Trimming_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << QStringLiteral("  /out/x  ") << QStringLiteral("/out/x");
    QTest::newRow("control characters") << QStringLiteral("\t\r\n/out/x\x01\x1f") << QStringLiteral("/out/x");
    QTest::newRow("inner blanks stay") << QStringLiteral(" /my out/ ") << QStringLiteral("/my out/");
    QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
    // Only characters up to the space are trimmed: the rows remove tabs, CR, LF, 0x01 and 0x1F,
    // and keep U+00A0.
    QTest::newRow("non-breaking space is not trimmed") << QStringLiteral("\u00a0x") << QStringLiteral("\u00a0x");
  }
  void Trimming() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimControlChars(text), expected);
  }

  void Percentages_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<int>("expected");
    // One of eight is 12.5 percent, and the expected 12 shows halves rounding to the even
    // neighbour.
    QTest::newRow("8 bytes, 1 done") << qint64(8) << qint64(1) << 12;  // 12.5 to the even 12
    QTest::newRow("8 bytes, 3 done") << qint64(8) << qint64(3) << 38;  // 37.5 to the even 38
    QTest::newRow("8 bytes, all done") << qint64(8) << qint64(8) << 100;
    // A total of zero or below gives 0 percent rather than dividing by it.
    QTest::newRow("nothing to do") << qint64(0) << qint64(5) << 0;
    QTest::newRow("negative total") << qint64(-8) << qint64(3) << 0;
    // Results are clamped to 0 through 100 whatever done holds.
    QTest::newRow("more done than total stays full") << qint64(8) << qint64(80) << 100;
    QTest::newRow("negative done stays empty") << qint64(8) << qint64(-3) << 0;
    // Half of INT64_MAX must come out as 50 without the multiplication by 100 overflowing 64 bits.
    QTest::newRow("huge archive") << qint64(INT64_MAX) << qint64(INT64_MAX / 2) << 50;
  }
  void Percentages() {
    QFETCH(qint64, total);
    QFETCH(qint64, done);
    QFETCH(int, expected);
    QCOMPARE(ProgressPercent(total, done), expected);
  }

  void NameParts() {
    QCOMPARE(NamePart(QStringLiteral("dir/sub/secret.txt")), QStringLiteral("secret.txt"));
    QCOMPARE(NamePart(QStringLiteral("secret.txt")), QStringLiteral("secret.txt"));
    // Only '/' separates folders here; "C:" stays part of the name.
    QCOMPARE(NamePart(QStringLiteral("C:secret.txt")), QStringLiteral("C:secret.txt"));
  }

  void FolderEmptiness() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString empty = root.filePath(QStringLiteral("empty"));
    const QString with_file = root.filePath(QStringLiteral("file"));
    const QString with_hidden = root.filePath(QStringLiteral("hidden"));
    const QString with_folder = root.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(QDir().mkpath(with_folder + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(with_file));
    QVERIFY(QDir().mkpath(with_hidden));
    // Each temporary QFile creates an empty file when opened for writing and closes it at the end
    // of the statement.
    QFile(with_file + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);
    QFile(with_hidden + QStringLiteral("/.hidden")).open(QIODevice::WriteOnly);

    QVERIFY(IsFolderEmpty(empty));
    QVERIFY(!IsFolderEmpty(with_file));
    // A folder holding only a dot file counts as not empty.
    QVERIFY(!IsFolderEmpty(with_hidden));
    QVERIFY(!IsFolderEmpty(with_folder));
    // A missing path is not reported as an empty folder.
    QVERIFY(!IsFolderEmpty(root.filePath(QStringLiteral("missing"))));
    QVERIFY(!IsFolderEmpty(with_file + QStringLiteral("/a.txt")));  // a file is no empty folder

    QVERIFY(FolderExists(empty));
    QVERIFY(!FolderExists(with_file + QStringLiteral("/a.txt")));
    QVERIFY(!FolderExists(root.filePath(QStringLiteral("missing"))));
    // An empty path is no existing folder.
    QVERIFY(!FolderExists(QString()));
  }
};

}  // namespace orvelle::window

// QTEST_GUILESS_MAIN creates only a QCoreApplication, enough for these tests, which make no
// widgets.
QTEST_GUILESS_MAIN(orvelle::window::DisplayTextsTest)
#include "DisplayTextsTest.moc"
