// Start-up of the program: the application's names, version and icon, what the command line asks for,
// and the first show of the main window. Kept apart from main() so that tests start the window exactly
// as the program does.
#ifndef ORVELLE_STARTUP_H
#define ORVELLE_STARTUP_H

#include <QString>
#include <QStringList>

class QApplication;

namespace orvelle::window {
class TMainForm;

// What the command line asks for: an archive to open at once, or nothing (file_name empty).
struct StartRequest {
  QString file_name;  // absolute path
};

// Names the application "Orvelle" with the build's version. No display name is set: the platform would
// append it to every caption.
void NameApplication();
// NameApplication, and the program's icon for every window.
void PrepareApplication(QApplication& application);

// Whether the command line asks only for --help or --version, which need no display: the program then
// answers them before it connects to one.
bool AsksForHelpOrVersion(int argc, char* argv[]);

// Reads "orvelle [FILE]". --help and --version print and end the process, as does a usage error.
StartRequest ReadCommandLine(const QStringList& arguments);

// Shows the window and, when a file was named, opens it as the Open command does once the event loop
// runs, so that the window is on the screen before a password prompt can appear.
void StartWindow(TMainForm& window, const StartRequest& request);

}  // namespace orvelle::window

#endif
