// The main window with a large archive of small files:
//  - opening it through the window's Open command until the list has been drawn, against
//    `bsdtar -tvf` on the same archive; goal: at most 1.0 x;
//  - extracting it through Extract All against TRAR::Extract with no window; goal: at most 1.2 x,
//    which is what the window's drawing and message handling may add to every progress report.
// Exit status: 0 goals met, 3 a goal missed, 2 ours failed at the job, 1 the machine cannot run it.
//
// usage: window_bench [entries to open, default 100000] [entries to extract, default the same]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "DialogService.h"
#include "bench_support.h"
#include "MainForms.h"
#include "bulk_archives.h"

namespace orvelle::window {
namespace {

constexpr int kGoalsMet = 0;
constexpr int kCannotRun = 1;  // the machine lacks what the benchmark needs
constexpr int kFailed = 2;     // the engine, the component, the window or the archive writer failed
constexpr int kGoalMissed = 3;

// Answers every question with Yes and the open dialog with the archive; shows nothing.
class SilentDialogs : public DialogService {
 public:
  QString Archive;
  QStringList Messages;
  MessageAnswer ShowMessage(QWidget*, const QString& Text, const QString&, MessageButtons, MessageIcon,
                            const QString&) override {
    Messages << Text;
    return MessageAnswer::Yes;
  }
  std::optional<QString> AskFileToOpen(QWidget*, const QStringList&) override { return Archive; }
  std::optional<QString> AskFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> AskText(QWidget*, const QString&, const QString&, const QString&, bool) override {
    return std::nullopt;
  }
  void OpenFolder(const QString&) override {}
};

bool Report(const char* Name, double Value, const char* Unit, double Goal) {
  const bool Met = Value <= Goal;
  std::printf("%s: %.3f%s (goal <= %.3f%s) %s\n", Name, Value, Unit, Goal, Unit, Met ? "met" : "MISSED");
  return Met;
}

int RunBenchmark(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result shows as soon as it is measured
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication Application(argc, argv);
  const long Entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const long ExtractEntries = argc > 2 ? std::strtol(argv[2], nullptr, 10) : Entries;
  if (Entries <= 0 || ExtractEntries <= 0) {
    std::fprintf(stderr, "usage: window_bench [entries to open] [entries to extract]\n");
    return kCannotRun;
  }

  QTemporaryDir Scratch;
  if (!Scratch.isValid()) {
    std::fprintf(stderr, "window_bench: cannot make a scratch folder\n");
    return kCannotRun;
  }
  const QString Archive = Scratch.filePath(QStringLiteral("many.rar"));
  const rarfixture::WriteResult Written =
      rarfixture::WriteManyFiles(Archive.toStdString(), rarfixture::ArchiveOptions{}, Entries, 16);
  if (!Written.ok) {
    std::fprintf(stderr, "window_bench: cannot write the archive: %s\n", Written.error.c_str());
    return kFailed;
  }

  // The component's listing alone, for the share of the open that is not the window's.
  // Every time is the best of two runs: other work on the machine only ever adds to a run.
  constexpr int Runs = 2;
  double ListSeconds = 1e300;
  for (int Run = 0; Run < Runs; ++Run) {
    component::TRAR Lister;
    long Listed = 0;
    Lister.OnListFile = [&](component::TRAR*, const component::TRARFileItem&) { ++Listed; };
    QElapsedTimer ListClock;
    ListClock.start();
    const bool Listing = Lister.OpenFile(Archive.toStdString());
    ListSeconds = std::min(ListSeconds, ListClock.nsecsElapsed() / 1e9);
    if (!Listing || Listed != Entries) {
      std::fprintf(stderr, "window_bench: the engine could not list the archive (%ld of %ld)\n", Listed, Entries);
      return kFailed;
    }
  }

  auto* Dialogs = new SilentDialogs;
  Dialogs->Archive = Archive;
  TMainForm Window{std::unique_ptr<DialogService>(Dialogs)};
  Window.show();
  auto* Pages = Window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  Pages->setCurrentIndex(1);  // the list is what must be drawn
  QApplication::processEvents();

  QElapsedTimer Clock;
  double OpenSeconds = 1e300;
  for (int Run = 0; Run < Runs; ++Run) {
    Clock.restart();
    Window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    Window.repaint();  // draws the list now rather than at the next pass of the event loop
    QApplication::processEvents();
    OpenSeconds = std::min(OpenSeconds, Clock.nsecsElapsed() / 1e9);
  }
  if (!Dialogs->Messages.isEmpty() || Window.FileList().rowCount() != Entries) {
    std::fprintf(stderr, "window_bench: the engine could not list the archive (%d of %ld rows)\n",
                 Window.FileList().rowCount(), Entries);
    return kFailed;
  }
  std::printf("entries: %ld\n", Entries);
  std::printf("listing by the component alone: %.3f s, open in the window until drawn: %.3f s\n", ListSeconds,
              OpenSeconds);
  const bench::ChildRun Bsdtar = bench::RunProgram({"bsdtar", "-tvf", Archive.toStdString()});
  if (!Bsdtar.ok) {
    std::fprintf(stderr, "window_bench: bsdtar -tvf could not list the archive\n");
    return kCannotRun;
  }
  std::printf("bsdtar -tvf: %.3f s\n", Bsdtar.seconds);
  bool Met = Report("open in the window until drawn / bsdtar -tvf", OpenSeconds / Bsdtar.seconds, "", 1.0);

  QString ExtractArchive = Archive;
  if (ExtractEntries != Entries) {
    ExtractArchive = Scratch.filePath(QStringLiteral("extract.rar"));
    const rarfixture::WriteResult Smaller =
        rarfixture::WriteManyFiles(ExtractArchive.toStdString(), rarfixture::ArchiveOptions{}, ExtractEntries, 16);
    if (!Smaller.ok) {
      std::fprintf(stderr, "window_bench: cannot write the archive: %s\n", Smaller.error.c_str());
      return kFailed;
    }
    Dialogs->Archive = ExtractArchive;
    Window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  }
  std::printf("extracting %ld entries\n", ExtractEntries);

  // The component alone, on a TRAR of its own with no handlers but the one that keeps files.
  component::TRAR Plain;
  Plain.OnReplace = [](component::TRAR*, const component::TRARReplaceData&, const component::TRARReplaceData&,
                       component::TRARReplaceAction& Action) { Action = component::rrOverwrite; };
  const QString PlainOut = Scratch.filePath(QStringLiteral("plain"));
  Clock.restart();
  const bool PlainOk = Plain.OpenFile(ExtractArchive.toStdString()) &&
                       Plain.Extract(PlainOut.toStdWString(), true, nullptr) && !Plain.Aborted();
  const double PlainSeconds = Clock.nsecsElapsed() / 1e9;
  if (!PlainOk) {
    std::fprintf(stderr, "window_bench: the engine could not extract the archive\n");
    return kFailed;
  }

  const QString WindowOut = Scratch.filePath(QStringLiteral("window"));
  Window.findChild<QLineEdit*>(QStringLiteral("Edit17"))->setText(WindowOut);
  Dialogs->Messages.clear();
  Clock.restart();
  Window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  const double WindowSeconds = Clock.nsecsElapsed() / 1e9;
  if (Dialogs->Messages.value(Dialogs->Messages.size() - 1) != QStringLiteral("Done")) {
    std::fprintf(stderr, "window_bench: Extract All did not succeed: %s\n",
                 qPrintable(Dialogs->Messages.join(QStringLiteral(" | "))));
    return kFailed;
  }
  std::printf("extract with the component alone: %.3f s, through Extract All: %.3f s\n", PlainSeconds,
              WindowSeconds);
  Met = Report("Extract All / component's Extract", WindowSeconds / PlainSeconds, "", 1.2) && Met;
  return Met ? kGoalsMet : kGoalMissed;
}

}  // namespace
}  // namespace orvelle::window

int main(int argc, char** argv) { return orvelle::window::RunBenchmark(argc, argv); }
