// The program as a file manager or a terminal starts it: "orvelle [FILE]", --help and --version, and
// the window opening the named archive as the Open command would.
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "MainForms.h"
#include "ScriptedDialogs.h"
#include "Startup.h"
#include "corpus.h"

namespace orvelle::window {

namespace {

QString CorpusFile(const char* Name) {
  return QString::fromStdString(orvelle::test_support::CorpusArchive(Name));
}

struct ProgramRun {
  int ExitCode = -1;
  QString Output;
  QString Errors;
};

// Runs the built program. Without a display (Platform empty) only what needs none can be answered.
ProgramRun RunProgram(const QStringList& Arguments, const QString& Platform = QString()) {
  QProcess Program;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.remove(QStringLiteral("DISPLAY"));
  Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  if (!Platform.isEmpty()) Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
  Program.setProcessEnvironment(Environment);
  Program.start(QStringLiteral(ORVELLE_PROGRAM_PATH), Arguments);
  ProgramRun Run;
  if (!Program.waitForFinished(30000)) {
    Program.kill();
    Program.waitForFinished();
    return Run;
  }
  Run.ExitCode = Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
  Run.Output = QString::fromLocal8Bit(Program.readAllStandardOutput());
  Run.Errors = QString::fromLocal8Bit(Program.readAllStandardError());
  return Run;
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  // initTestCase and the "_data" slots that give a test its rows are the names Qt Test looks for, kept
  // out of the naming check.
  void initTestCase() { NameApplication(); }  // NOLINT(readability-identifier-naming)

  void VersionAndHelpPrintAndExit() {
    const ProgramRun Version = RunProgram({QStringLiteral("--version")});
    QCOMPARE(Version.ExitCode, 0);
    QCOMPARE(Version.Output, QStringLiteral("Orvelle " ORVELLE_VERSION "\n"));
    const ProgramRun Help = RunProgram({QStringLiteral("--help")});
    QCOMPARE(Help.ExitCode, 0);
    QVERIFY2(Help.Output.contains(QLatin1String("[FILE]")) && Help.Output.contains(QLatin1String("--version")),
             qPrintable(Help.Output));
  }

  void UsageErrorsFail() {
    for (const QStringList& Arguments : {QStringList{QStringLiteral("--no-such-option")},
                                         QStringList{QStringLiteral("a.rar"), QStringLiteral("b.rar")}}) {
      const ProgramRun Run = RunProgram(Arguments, QStringLiteral("offscreen"));
      QVERIFY2(Run.ExitCode > 0, qPrintable(Arguments.join(QLatin1Char(' '))));
      QVERIFY(!Run.Errors.isEmpty());
    }
  }

  void FileArgumentBecomesAnAbsolutePath_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("FileName");
    QTest::newRow("none") << QStringList{QStringLiteral("orvelle")} << QString();
    QTest::newRow("absolute") << QStringList{QStringLiteral("orvelle"), QStringLiteral("/data/a.rar")}
                              << QStringLiteral("/data/a.rar");
    QTest::newRow("relative") << QStringList{QStringLiteral("orvelle"), QStringLiteral("sub/../b.rar")}
                              << QDir::current().filePath(QStringLiteral("b.rar"));
    QTest::newRow("file address") << QStringList{QStringLiteral("orvelle"), QStringLiteral("file:///data/with%20space.rar")}
                                  << QStringLiteral("/data/with space.rar");
    QTest::newRow("after --") << QStringList{QStringLiteral("orvelle"), QStringLiteral("--"), QStringLiteral("-v.rar")}
                              << QDir::current().filePath(QStringLiteral("-v.rar"));
  }
  void FileArgumentBecomesAnAbsolutePath() {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, FileName);
    QCOMPARE(ReadCommandLine(Arguments).FileName, FileName);
  }

  // The archive named on the command line is open once the window is up, exactly as after Open.
  void NamedArchiveOpensInTheWindow() {
    const QString Archive = QDir::cleanPath(CorpusFile("rar3-comment-plain.rar"));
    if (!QFile::exists(Archive)) QSKIP("the archive corpus is not next to the checkout");
    auto* Dialogs = new ScriptedDialogs;
    TMainForm Window{std::unique_ptr<DialogService>(Dialogs)};
    Window.Archive().DllName = ORVELLE_ENGINE_PATH;
    StartWindow(Window, ReadCommandLine({QStringLiteral("orvelle"), Archive}));
    QVERIFY(Window.isVisible());
    auto* FileName = Window.findChild<QLineEdit*>(QStringLiteral("Edit0"));
    QTRY_COMPARE(FileName->text(), Archive);
    QVERIFY(Dialogs->Messages.empty());
    QVERIFY(Window.FileList().rowCount() > 0);
    QCOMPARE(Window.findChild<QLineEdit*>(QStringLiteral("Edit17"))->text(),
             QFileInfo(Archive).path() + QStringLiteral("/rar3-comment-plain/"));
  }
};

}  // namespace orvelle::window

QTEST_MAIN(orvelle::window::StartupTest)
#include "StartupTest.moc"
