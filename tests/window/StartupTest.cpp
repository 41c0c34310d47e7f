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

QString CorpusFile(const char* name) {
  return QString::fromStdString(orvelle::test_support::CorpusArchive(name));
}

struct ProgramRun {
  int exit_code = -1;
  QString output;
  QString errors;
};

// Runs the built program. Without a display (platform empty) only what needs none can be answered.
ProgramRun RunProgram(const QStringList& arguments, const QString& platform = QString()) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  if (!platform.isEmpty()) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(ORVELLE_PROGRAM_PATH), arguments);
  ProgramRun run;
  if (!program.waitForFinished(30000)) {
    program.kill();
    program.waitForFinished();
    return run;
  }
  run.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  run.output = QString::fromLocal8Bit(program.readAllStandardOutput());
  run.errors = QString::fromLocal8Bit(program.readAllStandardError());
  return run;
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  // initTestCase and the "_data" slots that give a test its rows are the names Qt Test looks for, kept
  // out of the naming check.
  void initTestCase() { NameApplication(); }  // NOLINT(readability-identifier-naming)

  void VersionAndHelpPrintAndExit() {
    const ProgramRun version = RunProgram({QStringLiteral("--version")});
    QCOMPARE(version.exit_code, 0);
    QCOMPARE(version.output, QStringLiteral("Orvelle " ORVELLE_VERSION "\n"));
    const ProgramRun help = RunProgram({QStringLiteral("--help")});
    QCOMPARE(help.exit_code, 0);
    QVERIFY2(help.output.contains(QLatin1String("[FILE]")) && help.output.contains(QLatin1String("--version")),
             qPrintable(help.output));
  }

  void UsageErrorsFail() {
    for (const QStringList& arguments : {QStringList{QStringLiteral("--no-such-option")},
                                         QStringList{QStringLiteral("a.rar"), QStringLiteral("b.rar")}}) {
      const ProgramRun run = RunProgram(arguments, QStringLiteral("offscreen"));
      QVERIFY2(run.exit_code > 0, qPrintable(arguments.join(QLatin1Char(' '))));
      QVERIFY(!run.errors.isEmpty());
    }
  }

  void FileArgumentBecomesAnAbsolutePath_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file_name");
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
    QFETCH(QStringList, arguments);
    QFETCH(QString, file_name);
    QCOMPARE(ReadCommandLine(arguments).file_name, file_name);
  }

  // The archive named on the command line is open once the window is up, exactly as after Open.
  void NamedArchiveOpensInTheWindow() {
    const QString archive = QDir::cleanPath(CorpusFile("rar3-comment-plain.rar"));
    if (!QFile::exists(archive)) QSKIP("the archive corpus is not next to the checkout");
    auto* dialogs = new ScriptedDialogs;
    TMainForm window{std::unique_ptr<DialogService>(dialogs)};
    window.Archive().DllName = ORVELLE_ENGINE_PATH;
    StartWindow(window, ReadCommandLine({QStringLiteral("orvelle"), archive}));
    QVERIFY(window.isVisible());
    auto* file_name = window.findChild<QLineEdit*>(QStringLiteral("Edit0"));
    QTRY_COMPARE(file_name->text(), archive);
    QVERIFY(dialogs->messages.empty());
    QVERIFY(window.FileList().rowCount() > 0);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit17"))->text(),
             QFileInfo(archive).path() + QStringLiteral("/rar3-comment-plain/"));
  }
};

}  // namespace orvelle::window

QTEST_MAIN(orvelle::window::StartupTest)
#include "StartupTest.moc"
