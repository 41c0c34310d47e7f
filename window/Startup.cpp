/*
 * Prepares the application and turns its command line into a start request before the window
 * opens. NameApplication and PrepareApplication set the names, desktop entry and icon.
 * AsksForHelpOrVersion scans raw argv for help or version switches. ReadCommandLine accepts at
 * most one file and makes it an absolute, cleaned path. StartWindow shows the window, then opens
 * that file from the event loop.
 */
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
QString LocalPathOf(const QString& argument) {
  if (argument.startsWith(QLatin1String("file:"))) return QUrl(argument).toLocalFile();
  return argument;
}

}  // namespace

void NameApplication() {
  QCoreApplication::setApplicationName(QLatin1String(kApplicationTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
  QCoreApplication::setOrganizationDomain(QStringLiteral("orvelle.org"));
}

void PrepareApplication(QApplication& application) {
  NameApplication();
  // Ties the windows to the installed desktop entry (task bar grouping, Wayland app id).
  QGuiApplication::setDesktopFileName(QLatin1String(kDesktopEntryName));
  application.setWindowIcon(QIcon(QStringLiteral(":/orvelle/org.orvelle.Orvelle.svg")));
}

bool AsksForHelpOrVersion(int argc, char* argv[]) {
  for (int index = 1; index < argc; ++index) {
    const QByteArray argument(argv[index]);
    // After "--" every argument is positional, so a later "-h" is not a switch.
    if (argument == "--") return false;
    if (argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all" || argument == "-v" ||
        argument == "--version")
      return true;
  }
  return false;
}

StartRequest ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Looks into RAR archives and unpacks them."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("file"), QStringLiteral("The archive to open: a .rar file, a self-extracting .exe or any file."),
      QStringLiteral("[FILE]"));
  // QCommandLineParser::process answers help, version and unknown options itself and ends the
  // program.
  parser.process(arguments);
  const QStringList files = parser.positionalArguments();
  // Two files print "2 were given" and end with a failure status.
  if (files.size() > 1) {
    std::fprintf(stderr, "%s: one file at a time, %d were given\n", qPrintable(QCoreApplication::applicationName()),
                 static_cast<int>(files.size()));
    std::exit(EXIT_FAILURE);
  }
  StartRequest request;
  // An empty argument leaves file_name empty, which StartWindow treats as no file.
  if (!files.isEmpty() && !files.first().isEmpty())
    request.file_name = QDir::cleanPath(QFileInfo(LocalPathOf(files.first())).absoluteFilePath());
  return request;
}

void StartWindow(TMainForm& window, const StartRequest& request) {
  window.show();
  if (request.file_name.isEmpty()) return;
  const QString file_name = request.file_name;
  // The zero-delay timer runs OpenArchive once the event loop is running, after the window is
  // shown. The window is the context object, so the call is dropped if the window is destroyed
  // first.
  QTimer::singleShot(0, &window, [&window, file_name] { window.OpenArchive(file_name); });
}

}  // namespace orvelle::window
