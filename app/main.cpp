// Program entry: one application, one main window, the event loop until the window closes.
// "orvelle [FILE]" opens FILE at once, so that a file manager can hand over the archive it was asked
// to open; --help and --version print and exit.
#include <QApplication>

#include "MainForms.h"
#include "Startup.h"

int main(int argc, char* argv[]) {
  namespace window = orvelle::window;
  if (window::AsksForHelpOrVersion(argc, argv)) {
    // Answered without a display, so that they work over a plain terminal too.
    QCoreApplication application(argc, argv);
    window::NameApplication();
    window::ReadCommandLine(QCoreApplication::arguments());
    return 0;
  }
  QApplication application(argc, argv);
  window::PrepareApplication(application);
  const window::StartRequest request = window::ReadCommandLine(QApplication::arguments());
  window::TMainForm MainForm;
  window::StartWindow(MainForm, request);
  return QApplication::exec();
}
