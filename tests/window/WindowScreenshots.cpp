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

bool Save(QWidget& window, const QString& folder, const char* name) {
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(QLatin1String(name));
  if (!window.grab().save(path, "PNG")) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("saved %s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  orvelle::window::PrepareApplication(application);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots <output folder> [archive]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString archive = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QDir().mkpath(folder);

  auto* dialogs = new orvelle::window::ScriptedDialogs;
  orvelle::window::TMainForm window{std::unique_ptr<orvelle::window::DialogService>(dialogs)};
  window.Archive().DllName = ORVELLE_ENGINE_PATH;
  window.show();
  QApplication::processEvents();

  if (!archive.isEmpty() && QFile::exists(archive)) {
    dialogs->file_answers.push_back(archive);
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    if (!dialogs->messages.empty())
      std::printf("the engine could not open %s yet; the pictures show an empty window\n", qPrintable(archive));
  } else {
    std::printf("no archive to open; the pictures show an empty window\n");
  }

  auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  bool saved = Save(window, folder, "window-information.png");
  pages->setCurrentIndex(1);
  if (auto* list = window.findChild<QTableView*>(QStringLiteral("ListView")); list && window.FileList().rowCount() > 0)
    list->selectRow(0);
  saved = Save(window, folder, "window-archive-files.png") && saved;
  // The list is wider than the page: its last columns, the CRCs included, show once scrolled.
  if (auto* list = window.findChild<QTableView*>(QStringLiteral("ListView"))) {
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    saved = Save(window, folder, "window-archive-files-right.png") && saved;
    list->horizontalScrollBar()->setValue(0);
  }

  window.EnterBusyState();
  window.Archive().OnProgress(&window.Archive(), L"sub/dir1/file1.txt", 200, 75, 8, 3);
  saved = Save(window, folder, "window-progress.png") && saved;
  window.LeaveBusyState();
  return saved ? 0 : 1;
}
