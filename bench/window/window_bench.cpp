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
  QString archive;
  QStringList messages;
  MessageAnswer ShowMessage(QWidget*, const QString& text, const QString&, MessageButtons, MessageIcon,
                            const QString&) override {
    messages << text;
    return MessageAnswer::Yes;
  }
  std::optional<QString> AskFileToOpen(QWidget*, const QStringList&) override { return archive; }
  std::optional<QString> AskFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> AskText(QWidget*, const QString&, const QString&, const QString&, bool) override {
    return std::nullopt;
  }
  void OpenFolder(const QString&) override {}
};

bool Report(const char* name, double value, const char* unit, double goal) {
  const bool met = value <= goal;
  std::printf("%s: %.3f%s (goal <= %.3f%s) %s\n", name, value, unit, goal, unit, met ? "met" : "MISSED");
  return met;
}

int RunBenchmark(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result shows as soon as it is measured
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const long entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const long extract_entries = argc > 2 ? std::strtol(argv[2], nullptr, 10) : entries;
  if (entries <= 0 || extract_entries <= 0) {
    std::fprintf(stderr, "usage: window_bench [entries to open] [entries to extract]\n");
    return kCannotRun;
  }

  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "window_bench: cannot make a scratch folder\n");
    return kCannotRun;
  }
  const QString archive = scratch.filePath(QStringLiteral("many.rar"));
  const rarfixture::WriteResult written =
      rarfixture::WriteManyFiles(archive.toStdString(), rarfixture::ArchiveOptions{}, entries, 16);
  if (!written.ok) {
    std::fprintf(stderr, "window_bench: cannot write the archive: %s\n", written.error.c_str());
    return kFailed;
  }

  // The component's listing alone, for the share of the open that is not the window's.
  // Every time is the best of two runs: other work on the machine only ever adds to a run.
  constexpr int kRuns = 2;
  double list_seconds = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    component::TRAR lister;
    long listed = 0;
    lister.OnListFile = [&](component::TRAR*, const component::TRARFileItem&) { ++listed; };
    QElapsedTimer list_clock;
    list_clock.start();
    const bool listing = lister.OpenFile(archive.toStdString());
    list_seconds = std::min(list_seconds, list_clock.nsecsElapsed() / 1e9);
    if (!listing || listed != entries) {
      std::fprintf(stderr, "window_bench: the engine could not list the archive (%ld of %ld)\n", listed, entries);
      return kFailed;
    }
  }

  auto* dialogs = new SilentDialogs;
  dialogs->archive = archive;
  TMainForm window{std::unique_ptr<DialogService>(dialogs)};
  window.show();
  auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  pages->setCurrentIndex(1);  // the list is what must be drawn
  QApplication::processEvents();

  QElapsedTimer clock;
  double open_seconds = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    clock.restart();
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    window.repaint();  // draws the list now rather than at the next pass of the event loop
    QApplication::processEvents();
    open_seconds = std::min(open_seconds, clock.nsecsElapsed() / 1e9);
  }
  if (!dialogs->messages.isEmpty() || window.FileList().rowCount() != entries) {
    std::fprintf(stderr, "window_bench: the engine could not list the archive (%d of %ld rows)\n",
                 window.FileList().rowCount(), entries);
    return kFailed;
  }
  std::printf("entries: %ld\n", entries);
  std::printf("listing by the component alone: %.3f s, open in the window until drawn: %.3f s\n", list_seconds,
              open_seconds);
  const bench::ChildRun bsdtar = bench::RunProgram({"bsdtar", "-tvf", archive.toStdString()});
  if (!bsdtar.ok) {
    std::fprintf(stderr, "window_bench: bsdtar -tvf could not list the archive\n");
    return kCannotRun;
  }
  std::printf("bsdtar -tvf: %.3f s\n", bsdtar.seconds);
  bool met = Report("open in the window until drawn / bsdtar -tvf", open_seconds / bsdtar.seconds, "", 1.0);

  QString extract_archive = archive;
  if (extract_entries != entries) {
    extract_archive = scratch.filePath(QStringLiteral("extract.rar"));
    const rarfixture::WriteResult smaller =
        rarfixture::WriteManyFiles(extract_archive.toStdString(), rarfixture::ArchiveOptions{}, extract_entries, 16);
    if (!smaller.ok) {
      std::fprintf(stderr, "window_bench: cannot write the archive: %s\n", smaller.error.c_str());
      return kFailed;
    }
    dialogs->archive = extract_archive;
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  }
  std::printf("extracting %ld entries\n", extract_entries);

  // The component alone, on a TRAR of its own with no handlers but the one that keeps files.
  component::TRAR plain;
  plain.OnReplace = [](component::TRAR*, const component::TRARReplaceData&, const component::TRARReplaceData&,
                       component::TRARReplaceAction& action) { action = component::rrOverwrite; };
  const QString plain_out = scratch.filePath(QStringLiteral("plain"));
  clock.restart();
  const bool plain_ok = plain.OpenFile(extract_archive.toStdString()) &&
                        plain.Extract(plain_out.toStdWString(), true, nullptr) && !plain.Aborted();
  const double plain_seconds = clock.nsecsElapsed() / 1e9;
  if (!plain_ok) {
    std::fprintf(stderr, "window_bench: the engine could not extract the archive\n");
    return kFailed;
  }

  const QString window_out = scratch.filePath(QStringLiteral("window"));
  window.findChild<QLineEdit*>(QStringLiteral("Edit17"))->setText(window_out);
  dialogs->messages.clear();
  clock.restart();
  window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  const double window_seconds = clock.nsecsElapsed() / 1e9;
  if (dialogs->messages.value(dialogs->messages.size() - 1) != QStringLiteral("Done")) {
    std::fprintf(stderr, "window_bench: Extract All did not succeed: %s\n",
                 qPrintable(dialogs->messages.join(QStringLiteral(" | "))));
    return kFailed;
  }
  std::printf("extract with the component alone: %.3f s, through Extract All: %.3f s\n", plain_seconds,
              window_seconds);
  met = Report("Extract All / component's Extract", window_seconds / plain_seconds, "", 1.2) && met;
  return met ? kGoalsMet : kGoalMissed;
}

}  // namespace
}  // namespace orvelle::window

int main(int argc, char** argv) { return orvelle::window::RunBenchmark(argc, argv); }
