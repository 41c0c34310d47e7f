// Shows the main window on a real X server, opens a corpus archive through the window's own Open
// command, and saves pictures of both pages and of the progress panel for a person to look at.
// Usage: window_screenshots <output folder> [archive]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>

#include "MainForms.h"
#include "ScriptedDialogs.h"
#include "Startup.h"

namespace {

bool Save(QWidget& Window, const QString& Folder, const char* Name) {
  QApplication::processEvents();
  const QString Path = QDir(Folder).filePath(QLatin1String(Name));
  if (!Window.grab().save(Path, "PNG")) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(Path));
    return false;
  }
  std::printf("saved %s\n", qPrintable(Path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  orvelle::window::PrepareApplication(Application);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots <output folder> [archive]\n");
    return 2;
  }
  const QString Folder = QString::fromLocal8Bit(argv[1]);
  const QString Archive = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QDir().mkpath(Folder);

  auto* Dialogs = new orvelle::window::ScriptedDialogs;
  orvelle::window::TMainForm Window{std::unique_ptr<orvelle::window::DialogService>(Dialogs)};
  Window.Archive().DllName = ORVELLE_ENGINE_PATH;
  Window.show();
  QApplication::processEvents();

  if (!Archive.isEmpty() && QFile::exists(Archive)) {
    Dialogs->FileAnswers.push_back(Archive);
    Window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    if (!Dialogs->Messages.empty())
      std::printf("the engine could not open %s yet; the pictures show an empty window\n", qPrintable(Archive));
  } else {
    std::printf("no archive to open; the pictures show an empty window\n");
  }

  auto* Pages = Window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  bool Saved = Save(Window, Folder, "window-information.png");
  Pages->setCurrentIndex(1);
  if (auto* List = Window.findChild<QTableView*>(QStringLiteral("ListView")); List && Window.FileList().rowCount() > 0)
    List->selectRow(0);
  Saved = Save(Window, Folder, "window-archive-files.png") && Saved;
  // The list is wider than the page: its last columns, the CRCs included, show once scrolled.
  if (auto* List = Window.findChild<QTableView*>(QStringLiteral("ListView"))) {
    List->horizontalScrollBar()->setValue(List->horizontalScrollBar()->maximum());
    Saved = Save(Window, Folder, "window-archive-files-right.png") && Saved;
    List->horizontalScrollBar()->setValue(0);
  }

  Window.EnterBusyState();
  Window.Archive().OnProgress(&Window.Archive(), L"sub/dir1/file1.txt", 200, 75, 8, 3);
  Saved = Save(Window, Folder, "window-progress.png") && Saved;
  Window.LeaveBusyState();
  return Saved ? 0 : 1;
}
