#include "Startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "MainForms.h"

#ifndef ORVELLE_VERSION
#error "ORVELLE_VERSION must come from the build"
#endif

namespace orvelle::window {

namespace {

// A file manager hands over a path; some launchers hand over a file URL instead.
QString LocalPathOf(const QString& Argument) {
  if (Argument.startsWith(QLatin1String("file:"))) return QUrl(Argument).toLocalFile();
  return Argument;
}

}  // namespace

void NameApplication() {
  QCoreApplication::setApplicationName(QLatin1String(ApplicationTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
  QCoreApplication::setOrganizationDomain(QStringLiteral("orvelle.org"));
}

void PrepareApplication(QApplication& Application) {
  NameApplication();
  // Ties the windows to the installed desktop entry (task bar grouping, Wayland app id).
  QGuiApplication::setDesktopFileName(QLatin1String(DesktopEntryName));
  Application.setWindowIcon(QIcon(QStringLiteral(":/orvelle/org.orvelle.Orvelle.svg")));
}

bool AsksForHelpOrVersion(int argc, char* argv[]) {
  for (int Index = 1; Index < argc; ++Index) {
    const QByteArray Argument(argv[Index]);
    if (Argument == "--") return false;
    if (Argument == "-h" || Argument == "-?" || Argument == "--help" || Argument == "--help-all" ||
        Argument == "-v" || Argument == "--version")
      return true;
  }
  return false;
}

StartRequest ReadCommandLine(const QStringList& Arguments) {
  QCommandLineParser Parser;
  Parser.setApplicationDescription(QStringLiteral("Looks into RAR archives and unpacks them."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(
      QStringLiteral("file"), QStringLiteral("The archive to open: a .rar file, a self-extracting .exe or any file."),
      QStringLiteral("[FILE]"));
  Parser.process(Arguments);
  const QStringList Files = Parser.positionalArguments();
  if (Files.size() > 1) {
    std::fprintf(stderr, "%s: one file at a time, %d were given\n", qPrintable(QCoreApplication::applicationName()),
                 static_cast<int>(Files.size()));
    std::exit(EXIT_FAILURE);
  }
  StartRequest Request;
  if (!Files.isEmpty() && !Files.first().isEmpty())
    Request.FileName = QDir::cleanPath(QFileInfo(LocalPathOf(Files.first())).absoluteFilePath());
  return Request;
}

void StartWindow(TMainForm& Window, const StartRequest& Request) {
  Window.show();
  if (Request.FileName.isEmpty()) return;
  const QString FileName = Request.FileName;
  QTimer::singleShot(0, &Window, [&Window, FileName] { Window.OpenArchive(FileName); });
}

}  // namespace orvelle::window
