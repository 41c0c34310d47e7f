// Program entry: one application, one main window, the event loop until the window closes. The command
// line is not read.
#include <QApplication>

#include "MainForms.h"

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  QApplication::setApplicationName(QLatin1String(ApplicationTitle));
  QApplication::setApplicationDisplayName(QLatin1String(ApplicationTitle));
  TMainForm MainForm;
  MainForm.show();
  return QApplication::exec();
}
