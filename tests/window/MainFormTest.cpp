// The main window through its dialog seam: layout and start-up, the component's requests answered by
// the window's handlers, and, with the real engine of this build, opening and extracting corpus archives.
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QMimeData>
#include <QStyle>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "DisplayTexts.h"
#include "MainForms.h"
#include "ScriptedDialogs.h"
#include "corpus.h"

namespace orvelle::window {

namespace {

// Corpus paths are built by CorpusArchive and only converted to QString here.
QString CorpusFile(const char* name) {
  return QString::fromStdString(orvelle::test_support::CorpusArchive(name));
}

// The corpus lies beside the checkout, so a machine may lack it; the engine is ours and must work.
#define REQUIRE_CORPUS()                                                                          \
  do {                                                                                            \
    if (!orvelle::test_support::CorpusPresent()) QSKIP("the archive corpus is not next to the checkout"); \
  } while (false)

// One window with its scripted dialogs, bound to this build's engine.
struct Window {
  // The form owns the dialogs through the unique_ptr handed to it at construction; this raw
  // pointer is kept to queue answers and read what the window asked.
  ScriptedDialogs* dialogs;
  TMainForm form;

  // Delegates so that a test can also hand in a ScriptedDialogs of its own.
  Window() : Window(new ScriptedDialogs) {}
  explicit Window(ScriptedDialogs* scripted) : dialogs(scripted), form(std::unique_ptr<DialogService>(scripted)) {
    // Points the archive component at this build's engine in place of the default name that
    // StartsOnAnEmptyInformationPage checks.
    form.Archive().DllName = ORVELLE_ENGINE_PATH;
    // Shown, so that resizes reach the window and its pages take their real size.
    form.show();
  }

  template <typename T>
  T* Control(const char* name) {
    // findChild searches all descendants by object name; qFatal ends the whole run, so a renamed
    // control shows at once instead of as a null dereference.
    T* found = form.findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no control %s", name);
    return found;
  }
  // Edit(3) looks up the control named "Edit3".
  QLineEdit* Edit(int number) { return Control<QLineEdit>(QStringLiteral("Edit%1").arg(number).toLatin1()); }
  void Click(const char* button) { Control<QPushButton>(button)->click(); }
  void Open(const QString& path) {
    // Queues the path as the file dialog's next answer, then clicks Open; without a queued answer
    // the dialog counts as cancelled, as OpenCancelledChangesNothing shows.
    dialogs->file_answers.push_back(path);
    Click("Button1");
  }
  QStringList Captions() {
    QStringList names;
    for (int row = 0; row < form.FileList().rowCount(); ++row) names << form.FileList().Caption(row);
    return names;
  }
  void SelectRow(int row) {
    auto* list = Control<QTableView>("ListView");
    // Select adds to the current selection, so repeated calls build a multi-row selection, as the
    // loop in AbortEndsWithTheCommandsError does.
    list->selectionModel()->select(form.FileList().index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  bool CloseGranted() {
    // A close event sent directly reports whether the form's handler accepts it without hiding the
    // window.
    QCloseEvent event;
    QCoreApplication::sendEvent(&form, &event);
    return event.isAccepted();
  }
  QWidget* Panel() { return Control<QWidget>("Panel1"); }
};

// The controls the busy state disables, and that leaving it enables again; Abort (Button5) is not
// among them.
const char* const kBusyControls[] = {"PageControl1", "ListView", "Edit17", "Button2", "Button3", "Button4"};

QStringList FilesBelow(const QString& folder) {
  QStringList found;
  // Files, hidden ones included, in all subfolders; folders themselves are not listed.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
  // Sorted relative paths make the comparisons independent of the order the file system returns
  // entries in.
  found.sort();
  return found;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The "_data" slots that give a test its rows are named as Qt Test looks for them, kept out of the
  // naming check.
  void StartsOnAnEmptyInformationPage() {
    Window w;
    // These size and font values are the 120-per-inch row of ScalesWithTheScreensDensity, so this
    // test expects a screen of that density.
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Orvelle - https://orvelle.org"));
    QCOMPARE(w.form.size(), QSize(782, 555));
    QCOMPARE(w.form.pos(), QPoint(0, 0));
    QCOMPARE(w.form.font().pixelSize(), 14);
    auto* pages = w.Control<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget(), w.Control<QWidget>("TabSheet1"));
    QCOMPARE(pages->tabText(0), QStringLiteral("Information"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Archive Files"));
    // Edits 0 to 16 only display values; Edit17, the output folder, is the one field the user
    // types into.
    for (int number = 0; number <= 16; ++number) {
      QVERIFY(w.Edit(number)->text().isEmpty());
      QVERIFY2(w.Edit(number)->isReadOnly(), qPrintable(QStringLiteral("Edit%1").arg(number)));
    }
    QVERIFY(w.Control<QPlainTextEdit>("Memo3")->isReadOnly());
    QVERIFY(w.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    QVERIFY(!w.Edit(17)->isReadOnly());
    QCOMPARE(w.form.FileList().rowCount(), 0);
    QVERIFY(w.Panel()->isHidden());
    for (const char* name : kBusyControls) QVERIFY(w.Control<QWidget>(name)->isEnabled());

    // The options the window sets on its archive component at start-up.
    const component::TRAR& archive = w.form.Archive();
    QVERIFY(archive.ReadMultiVolumeToEnd && archive.AutoNextVolumeOnList && archive.ForceTestToEnd);
    // A window made without the Window helper keeps the engine name it starts with.
    QCOMPARE(TMainForm().Archive().DllName, std::string("libunrar.so"));
  }

  void LaysOutEveryNamedControl_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The geometry column holds the laid-out positions at 120 pixels per inch.
    QTest::addColumn<QRect>("geometry");
    const struct {
      const char* name;
      const char* text;
      QRect geometry;
    } cases[] = {
        {"Label18", "File Name:", QRect(0, 12, 115, 17)},      {"Edit0", "", QRect(121, 9, 360, 25)},
        {"Button1", "Open", QRect(487, 9, 80, 25)},            {"Label1", "Total Files:", QRect(571, 12, 80, 17)},
        {"Edit1", "", QRect(657, 9, 100, 25)},                 {"Label2", "Compressed Size:", QRect(0, 43, 115, 17)},
        {"Label3", "UnCompressed Size:", QRect(227, 43, 148, 17)}, {"Label4", "Host OS:", QRect(487, 43, 164, 17)},
        {"Label5", "Version:", QRect(0, 74, 115, 17)},         {"Label9", "Dictionary Size:", QRect(227, 74, 148, 17)},
        {"Label10", "Locked:", QRect(487, 74, 164, 17)},       {"Label11", "Signed:", QRect(0, 105, 115, 17)},
        {"Label12", "Recovery:", QRect(227, 105, 148, 17)},    {"Label13", "Solid:", QRect(487, 105, 164, 17)},
        {"Label14", "Multi Volume:", QRect(0, 136, 115, 17)},  {"Label15", "Encryption:", QRect(227, 136, 148, 17)},
        {"Label16", "Header Encrypted:", QRect(487, 136, 164, 17)}, {"Label17", "SFX:", QRect(0, 167, 115, 17)},
        {"Label6", "File Comment:", QRect(227, 164, 148, 17)}, {"Label7", "Archive Comment:", QRect(487, 164, 164, 17)},
        {"Edit16", "", QRect(657, 164, 100, 25)},              {"Label8", "Comment:", QRect(0, 198, 115, 17)},
        {"Label19", "Output Folder:", QRect(9, 498, 90, 17)},  {"Button4", "Browse", QRect(439, 495, 80, 25)},
        {"Button2", "Extract All", QRect(545, 495, 110, 25)},  {"Button3", "Extract Selected", QRect(661, 495, 110, 25)},
        {"fileLabel", "", QRect(10, 16, 310, 17)},             {"OverallBar", "", QRect(10, 41, 310, 22)},
        {"SingleBar", "", QRect(10, 71, 310, 22)},             {"Button5", "Abort", QRect(240, 100, 80, 25)},
    };
    for (const auto& c : cases)
      QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.text) << c.geometry;
  }
  // Geometry as laid out, before the pages take their real size from the tab widget.
  void LaysOutEveryNamedControl() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    Window w;
    auto* control = w.form.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // A page that has not been shown yet takes its size when it first shows.
    w.Control<QTabWidget>("PageControl1")->setCurrentIndex(name.contains(QLatin1String("Button")) ||
                                                                   name == QLatin1String("Label19") ? 1 : 0);
    if (auto* label = qobject_cast<QLabel*>(control)) {
      QCOMPARE(label->text(), text);
      // Every label except fileLabel must be right-aligned.
      if (name != QLatin1String("fileLabel")) QVERIFY(label->alignment() & Qt::AlignRight);
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
    // Controls of the pages stand relative to the page's laid-out size; undo the anchors' shift.
    QWidget* page = control->parentWidget();
    // 330 by 133 is the design size of Panel1 and 774 by 523 that of the pages; shift is how far
    // the laid-out size differs from it.
    const QSize design = page->objectName() == QLatin1String("Panel1") ? QSize(330, 133) : QSize(774, 523);
    // A page laid out at 776 by 528 would give a shift of (2, 5), the amount a control anchored to
    // its right and bottom moves.
    const QPoint shift(page->width() - design.width(), page->height() - design.height());
    QRect actual = control->geometry();
    // Buttons other than Open follow the page's right and bottom edges, so the shift is taken back
    // out.
    if (name.startsWith(QLatin1String("Button")) && name != QLatin1String("Button1")) actual.translate(-shift);
    // Label19 follows only the bottom edge, so only the vertical part of the shift is removed.
    if (name == QLatin1String("Label19")) actual.translate(0, -shift.y());
    QCOMPARE(actual, geometry);
  }

  void ListHasTenFixedColumnsAndRowSelection() {
    Window w;
    auto* list = w.Control<QTableView>("ListView");
    const char* headings[] = {"File Name", "Compressed", "Uncompressed", "Attributes", "Host OS",
                              "Date",      "Compression", "Version",     "Encrypted",  "CRC"};
    const int widths[] = {200, 100, 100, 80, 70, 160, 100, 80, 80, 80};
    QCOMPARE(w.form.FileList().columnCount(), 10);
    for (int column = 0; column < 10; ++column) {
      QCOMPARE(w.form.FileList().headerData(column, Qt::Horizontal).toString(), QLatin1String(headings[column]));
      QCOMPARE(list->columnWidth(column), widths[column]);
    }
    // Several rows can be selected at once, which Extract Selected relies on.
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Without sorting, rows stay in the order the archive listed them, which the row indices in
    // the other tests depend on.
    QVERIFY(!list->isSortingEnabled());
    QVERIFY(list->showGrid());
  }

  void AnchoredControlsFollowTheWindow() {
    Window w;
    auto* memo = w.Control<QWidget>("Memo3");
    auto* folder = w.Edit(17);
    auto* extract_selected = w.Control<QWidget>("Button3");
    auto* list = w.Control<QWidget>("ListView");
    auto* edit1 = w.Edit(1);
    auto* pages = w.Control<QTabWidget>("PageControl1");
    // Showing each page once gives both their real size before the first measurement.
    pages->setCurrentIndex(1);  // each page takes its size when it first shows
    pages->setCurrentIndex(0);
    const QRect memo_before = memo->geometry(), folder_before = folder->geometry();
    const QRect button_before = extract_selected->geometry(), list_before = list->geometry();
    const QRect edit1_before = edit1->geometry();
    // 200 wider and 100 taller than the start size of 782 by 555.
    w.form.resize(982, 655);
    pages->setCurrentIndex(1);
    pages->setCurrentIndex(0);
    // The comment memo stretches with the window in both directions.
    QCOMPARE(memo->geometry(), memo_before.adjusted(0, 0, 200, 100));
    // The output folder field moves down with the bottom edge and stretches with the right one.
    QCOMPARE(folder->geometry(), folder_before.adjusted(0, 100, 200, 100));
    // Extract Selected keeps its distance to the bottom-right corner.
    QCOMPARE(extract_selected->geometry(), button_before.translated(200, 100));
    QCOMPARE(list->geometry(), list_before.adjusted(0, 0, 200, 100));
    // Edit1 is anchored to the top left only, so it neither moves nor grows.
    QCOMPARE(edit1->geometry(), edit1_before);
    // The tab widget fills the whole client area.
    QCOMPARE(w.Control<QWidget>("PageControl1")->geometry(), QRect(0, 0, 982, 655));
  }

  void PanelIsCentredWhenBusy_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QSize>("client_size");
    QTest::addColumn<QPoint>("panel_at");
    QTest::addColumn<QPoint>("after_growing");  // by 100 x 41
    // The positions follow (width − 330) / 2 and (height − 133) / 2 with the panel's size 330 by
    // 133: (782 − 330) / 2 = 226 and (555 − 133) / 2 = 211.
    QTest::newRow("laid-out size") << QSize(782, 555) << QPoint(226, 211) << QPoint(276, 231);
    // 453 / 2 truncates to 226, so one extra pixel of width does not move the panel.
    QTest::newRow("one wider") << QSize(783, 555) << QPoint(226, 211) << QPoint(276, 231);
    // Truncation toward zero: -13 / 2 is -6, not -7.
    QTest::newRow("narrower than the panel") << QSize(300, 120) << QPoint(-15, -6) << QPoint(35, 14);
  }
  void PanelIsCentredWhenBusy() {
    QFETCH(QSize, client_size);
    QFETCH(QPoint, panel_at);
    QFETCH(QPoint, after_growing);
    Window w;
    w.form.resize(client_size);
    QCOMPARE(w.Panel()->pos(), QPoint(203, 188));  // hidden: resizing does not move it
    w.form.EnterBusyState();
    // Entering the busy state shows the panel centred in the window's current size.
    QCOMPARE(w.Panel()->pos(), panel_at);
    // Growing to 882 by 596 gives (882 − 330) / 2 = 276 and 463 / 2 = 231.
    w.form.resize(client_size + QSize(100, 41));  // shown: it follows
    QCOMPARE(w.Panel()->pos(), after_growing);
  }

  void BusyStateAndCloseGuard() {
    Window w;
    // Idle, the window may close.
    QVERIFY(w.CloseGranted());
    w.form.EnterBusyState();
    for (const char* name : kBusyControls) QVERIFY2(!w.Control<QWidget>(name)->isEnabled(), name);
    QVERIFY(w.Control<QWidget>("Button5")->isEnabled());
    QVERIFY(!w.Panel()->isHidden());
    // Busy, a close request is refused.
    QVERIFY(!w.CloseGranted());
    // The refusal shows no message.
    QVERIFY(w.dialogs->messages.empty());

    // The panel stays, and the archive's aborted flag stays clear.
    w.Click("Button5");  // no extraction runs: Abort has nothing to stop
    QVERIFY(!w.Panel()->isHidden());
    QVERIFY(!w.form.Archive().Aborted());

    // LeaveBusyState restores every control and hides the panel again.
    w.form.LeaveBusyState();
    for (const char* name : kBusyControls) QVERIFY(w.Control<QWidget>(name)->isEnabled());
    QVERIFY(w.Panel()->isHidden());
  }

  void CommandsDoNothingBeforeAnOpen() {
    Window w;
    // Blanks around the path would be trimmed by a command that goes ahead, as in
    // ExtractQuestionsAndAnswers.
    w.Edit(17)->setText(QStringLiteral("  /somewhere  "));
    // Extract All, Extract Selected and Browse all end early while no archive is open.
    for (const char* button : {"Button2", "Button3", "Button4"}) w.Click(button);
    QVERIFY(w.dialogs->messages.empty());
    QVERIFY(w.dialogs->folder_requests.empty());
    // The field is left as typed, blanks included.
    QCOMPARE(w.Edit(17)->text(), QStringLiteral("  /somewhere  "));
  }

  void ProgressMovesBothBars_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<int>("position");
    // The expected positions are ProgressPercent's: 1 of 8 is 12.5, rounded to the even 12.
    QTest::newRow("1 of 8") << qint64(8) << qint64(1) << 12;
    QTest::newRow("3 of 8") << qint64(8) << qint64(3) << 38;
    QTest::newRow("8 of 8") << qint64(8) << qint64(8) << 100;
    QTest::newRow("empty") << qint64(0) << qint64(0) << 0;
  }
  void ProgressMovesBothBars() {
    QFETCH(qint64, total);
    QFETCH(qint64, done);
    QFETCH(int, position);
    Window w;
    component::TRAR& archive = w.form.Archive();
    // A burst of reports: every one sets the panel's values, whether or not it is drawn at once.
    for (int report = 0; report < 3; ++report)
      archive.OnProgress(&archive, L"dir/\u00fcber.txt", 1000, 500, 10, 10);
    // File and overall counts stand in the same ratio, so both bars must show the same position
    // whichever pair drives which bar.
    archive.OnProgress(&archive, L"dir/b.txt", total * 2, done * 2, total, done);
    QCOMPARE(w.Control<QProgressBar>("SingleBar")->value(), position);
    QCOMPARE(w.Control<QProgressBar>("OverallBar")->value(), position);
    // The label shows the name of the last report, not of the burst before it.
    QCOMPARE(w.Control<QLabel>("fileLabel")->text(), QStringLiteral("dir/b.txt"));
  }

  void PasswordPrompt_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("answered") << std::optional<QString>(QStringLiteral("p\u00e4ss word")) << QStringLiteral("p\u00e4ss word")
                              << false;
    // An empty password answered differs from a cancelled prompt: the optional holds an empty
    // string instead of nothing.
    QTest::newRow("answered empty") << std::optional<QString>(QString()) << QString() << false;
    QTest::newRow("cancelled") << std::optional<QString>() << QString() << true;
  }
  void PasswordPrompt() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, password);
    QFETCH(bool, cancel);
    Window w;
    w.dialogs->text_answers.push_back(answer);
    component::TRAR& archive = w.form.Archive();
    // Both outputs start opposite to what the row expects, so the handler must write each of them.
    std::string new_password = "stale";
    bool cancelled = !cancel;
    archive.OnPasswordRequired(&archive, true, L"docs/secret.txt", new_password, cancelled);
    QCOMPARE(QString::fromStdString(new_password), password);
    QCOMPARE(cancelled, cancel);
    QCOMPARE(w.dialogs->text_requests.size(), size_t(1));
    const AskedText& asked = w.dialogs->text_requests.front();
    // Caption and prompt use the name after the last '/' only, as NamePart gives.
    QCOMPARE(asked.caption, QStringLiteral("Password required for secret.txt"));
    QCOMPARE(asked.prompt, QStringLiteral("secret.txt"));
    QVERIFY(asked.initial_text.isEmpty());
    // The password field is masked.
    QVERIFY(asked.masked);
  }

  void NextVolumePrompt() {
    Window w;
    component::TRAR& archive = w.form.Archive();
    const std::string required = "/data/set.part2.rar";
    // The two loop passes take these answers in order: a new place, then a cancel.
    w.dialogs->text_answers = {QStringLiteral("/mnt/usb/set.part2.rar"), std::nullopt};
    for (const bool answered : {true, false}) {
      std::string new_name = "stale";
      bool cancel = answered;
      archive.OnNextVolumeRequired(&archive, required, new_name, cancel);
      // On a cancel the handler puts the required name back into new_name instead of leaving the
      // old value.
      QCOMPARE(new_name, answered ? std::string("/mnt/usb/set.part2.rar") : required);
      QCOMPARE(cancel, !answered);
    }
    for (const AskedText& asked : w.dialogs->text_requests) {
      QCOMPARE(asked.caption, QStringLiteral("Next volume"));
      QCOMPARE(asked.prompt, QString::fromStdString(required));
      QCOMPARE(asked.initial_text, QString::fromStdString(required));
      QVERIFY(!asked.masked);
    }
  }

  void ReplaceAlwaysOverwrites() {
    Window w;
    component::TRAR& archive = w.form.Archive();
    // The handler sets overwrite whatever action it is handed and asks nothing.
    for (component::TRARReplaceAction preset : {component::rrSkip, component::rrCancel}) {
      component::TRARReplaceAction action = preset;
      archive.OnReplace(&archive, component::TRARReplaceData{}, component::TRARReplaceData{}, action);
      QCOMPARE(action, component::rrOverwrite);
    }
    QVERIFY(w.dialogs->messages.empty());
  }

  void ListRowsCarryEveryText() {
    Window w;
    component::TRAR& archive = w.form.Archive();
    component::TRARFileItem item;
    // The row caption comes from FileNameW; the narrow name "?" must not show.
    item.FileName = "?";
    item.FileNameW = L"sub/\u00fc\u0235\u0129/\u65e5\u672c.txt";
    item.PackedSize = 1536;
    // A negative size shows as "Error", as FormatSize does for any negative count.
    item.UnpackedSize = -1;
    item.Attributes = 32;
    item.HostOS = "Unix";
    item.Time = 40484.0;  // midnight
    item.CompressionMethod = 53;
    item.UnpackVersion = 29;
    item.Encrypted = true;
    item.CRC32 = "1A2B";
    archive.OnListFile(&archive, item);
    // The second row reuses the item, so the fields not changed here carry over from the first
    // row.
    item.FileNameW = L"sub";
    item.Attributes = 33;
    item.CompressionMethod = 54;  // unknown: an empty text, later columns stay in place
    item.UnpackVersion = 100;
    item.Encrypted = false;
    archive.OnListFile(&archive, item);

    const FileListModel& list = w.form.FileList();
    QCOMPARE(list.rowCount(), 2);
    // Each column must show the same text the DisplayTexts helpers produce for the item's value.
    const QStringList first = {QString::fromStdWString(L"sub/\u00fc\u0235\u0129/\u65e5\u672c.txt"),
                               FormatSize(1536), QStringLiteral("Error"), QStringLiteral("A"), QStringLiteral("Unix"),
                               FormatFileTime(40484.0), QStringLiteral("best"), QStringLiteral("2.9"),
                               QStringLiteral("True"), QStringLiteral("1A2B")};
    const QStringList second = {QStringLiteral("sub"), FormatSize(1536), QStringLiteral("Error"), QString(),
                                QStringLiteral("Unix"), FormatFileTime(40484.0), QString(), QStringLiteral("10.0"),
                                QStringLiteral("False"), QStringLiteral("1A2B")};
    for (int column = 0; column < 10; ++column) {
      QCOMPARE(list.data(list.index(0, column)).toString(), first[column]);
      QCOMPARE(list.data(list.index(1, column)).toString(), second[column]);
    }
  }

  void OpenCancelledChangesNothing() {
    Window w;
    w.Edit(17)->setText(QStringLiteral("kept"));
    // No file answer is queued, so the Open dialog counts as cancelled.
    w.Click("Button1");
    // The dialog was still asked once, with these three filters in this order.
    QCOMPARE(w.dialogs->file_filters.size(), size_t(1));
    QCOMPARE(w.dialogs->file_filters.front(),
             QStringList({QStringLiteral("rar archives (*.rar)"), QStringLiteral("sfx rar archives (*.exe)"),
                          QStringLiteral("all files (*)")}));
    QCOMPARE(w.Edit(17)->text(), QStringLiteral("kept"));
    QVERIFY(w.dialogs->messages.empty());
  }

  void OpenWithoutAnEngineFails() {
    Window w;
    // An engine that cannot be loaded makes every open fail.
    w.form.Archive().DllName = "/nonexistent/libunrar.so";
    w.Open(QStringLiteral("/nonexistent/archive.rar"));
    QCOMPARE(w.dialogs->messages.size(), size_t(1));
    QCOMPARE(w.dialogs->messages[0].text, QStringLiteral("Error opening file."));
    QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(w.dialogs->messages[0].icon, MessageIcon::Error);
    QCOMPARE(w.dialogs->messages[0].buttons, MessageButtons::Ok);
    // The message text stays generic; the loader's reason goes to the details.
    QVERIFY2(w.dialogs->messages[0].details.contains(QLatin1String("could not be loaded")),
             qPrintable(w.dialogs->messages[0].details));
    // A failed open leaves no output folder proposed.
    QVERIFY(w.Edit(17)->text().isEmpty());
  }

  // ---- With the real engine ----

  void OpenFillsEveryFieldAndRow() {
    REQUIRE_CORPUS();
    Window w;
    const QString path = CorpusFile("rar3-comment-plain.rar");
    w.Open(path);
    // On failure the shown message texts become the assertion's message.
    QVERIFY2(w.dialogs->messages.empty(), qPrintable(w.dialogs->MessageTexts().join(QLatin1Char('|'))));
    const component::TRARArchiveInformation& info = w.form.Archive().ArchiveInformation();
    QCOMPARE(w.Edit(0)->text(), path);
    QCOMPARE(w.Edit(1)->text(), QStringLiteral("2"));
    QCOMPARE(w.Edit(2)->text(), QStringLiteral("16 Byte"));
    QCOMPARE(w.Edit(3)->text(), QStringLiteral("0 Byte"));
    // Host OS, version and dictionary size are compared with what the component reports rather
    // than with fixed values.
    QCOMPARE(w.Edit(4)->text(), QString::fromStdString(info.HostOS()));
    QCOMPARE(w.Edit(5)->text(),
             QStringLiteral("%1.%2").arg(info.ArchiverMajorVersion()).arg(info.ArchiverMinorVersion()));
    QCOMPARE(w.Edit(6)->text(), FormatSize(info.DictionarySize()));
    // Edits 7 to 14 are the archive's yes/no properties, all false for this archive.
    for (int flag : {7, 8, 9, 10, 11, 12, 13, 14}) QCOMPARE(w.Edit(flag)->text(), QStringLiteral("False"));
    QCOMPARE(w.Edit(15)->text(), BoolToText(info.FileComment()));
    QCOMPARE(w.Edit(16)->text(), QStringLiteral("True"));
    QCOMPARE(w.Control<QPlainTextEdit>("Memo3")->toPlainText(), QStringLiteral("RARcomment\n"));
    // The proposed output folder is the archive path without ".rar" and with a trailing '/', as
    // ProposedOutputFolder gives.
    QCOMPARE(w.Edit(17)->text(), CorpusFile("rar3-comment-plain/"));

    QCOMPARE(w.Captions(), QStringList({QStringLiteral("file1.txt"), QStringLiteral("file2.txt")}));
    const FileListModel& list = w.form.FileList();
    QCOMPARE(list.data(list.index(0, 1)).toString(), QStringLiteral("8 Byte"));
    QCOMPARE(list.data(list.index(0, 2)).toString(), QStringLiteral("0 Byte"));
    QCOMPARE(list.data(list.index(0, 6)).toString(), QStringLiteral("normal"));
    QCOMPARE(list.data(list.index(0, 7)).toString(), QStringLiteral("2.9"));
    QCOMPARE(list.data(list.index(0, 8)).toString(), QStringLiteral("False"));
    // The CRC column shows the value without leading zeros, here just "0".
    QCOMPARE(list.data(list.index(0, 9)).toString(), QStringLiteral("0"));
    QVERIFY(!list.data(list.index(0, 5)).toString().isEmpty());
  }

  void SecondOpenReplacesTheFirst() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-comment-plain.rar"));
    // A leftover progress report, which the second open must clear from the label and bars.
    w.form.Archive().OnProgress(&w.form.Archive(), L"left over", 8, 4, 8, 4);
    w.Open(CorpusFile("rar5-subdirs.rar"));
    QVERIFY(w.dialogs->messages.empty());
    QCOMPARE(w.Edit(0)->text(), CorpusFile("rar5-subdirs.rar"));
    // The second archive has no comment, so the memo empties and Archive Comment reads False.
    QVERIFY(w.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    QCOMPARE(w.Edit(16)->text(), QStringLiteral("False"));
    QVERIFY(!w.Captions().contains(QStringLiteral("file1.txt")));
    QVERIFY(w.Captions().contains(QStringLiteral("sub/dir1/file1.txt")));
    QVERIFY(w.Captions().contains(QString::fromUtf8("sub/\u00fc\u0235\u0129\u00f6\u1e0b\u00e8/file.txt")));
    QVERIFY(w.Control<QLabel>("fileLabel")->text().isEmpty());
    QCOMPARE(w.Control<QProgressBar>("SingleBar")->value(), 0);
    QCOMPARE(w.Control<QProgressBar>("OverallBar")->value(), 0);
  }

  void FailedOpenKeepsOnlyTheFileName() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-comment-plain.rar"));
    QTemporaryDir scratch;
    const QString not_an_archive = scratch.filePath(QStringLiteral("plain.txt"));
    QFile text(not_an_archive);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not an archive at all");
    text.close();
    // One file that is no archive and one that does not exist; the details start with the file
    // name and give the reason.
    const std::pair<QString, QString> cases[] = {{not_an_archive, QStringLiteral("plain.txt: not a RAR archive")},
                                                 {scratch.filePath(QStringLiteral("missing.rar")),
                                                  QStringLiteral("missing.rar: cannot open the file")}};
    for (const auto& [Bad, Why] : cases) {
      w.dialogs->messages.clear();
      w.Open(Bad);
      QCOMPARE(w.dialogs->MessageTexts(), QStringList(QStringLiteral("Error opening file.")));
      QCOMPARE(w.dialogs->messages[0].details, Why);
      // After a failed open only the name field keeps the earlier archive's path.
      QCOMPARE(w.Edit(0)->text(), CorpusFile("rar3-comment-plain.rar"));
      // Every other field, the output folder included, is cleared.
      for (int number = 1; number <= 17; ++number) QVERIFY(w.Edit(number)->text().isEmpty());
      QVERIFY(w.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    }
  }

  // Which questions each Extract command asks, and how the answers end it.
  void ExtractQuestionsAndAnswers_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("folder_has_file");
    // Each answer goes to the next question in turn; questions beyond the queue are not asked by
    // these rows.
    QTest::addColumn<QList<int>>("answers");  // MessageAnswer values, in order
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("extracted");
    const int yes = int(MessageAnswer::Yes), no = int(MessageAnswer::No), cancel = int(MessageAnswer::Cancel);
    const QStringList confirm_done = {QStringLiteral("Confirm"), QStringLiteral("Information")};
    // A folder with content asks Overwrite first, then Confirm; after a Yes to both, the
    // extraction ends with an Information message.
    const QStringList all_three = {QStringLiteral("Overwrite"), QStringLiteral("Confirm"),
                                   QStringLiteral("Information")};
    QTest::newRow("all, new folder, yes") << false << false << QList<int>{yes} << confirm_done << true;
    // A No to Confirm ends the command before any extraction.
    QTest::newRow("all, new folder, no") << false << false << QList<int>{no} << QStringList{QStringLiteral("Confirm")}
                                         << false;
    QTest::newRow("all, full folder, yes yes") << false << true << QList<int>{yes, yes} << all_three << true;
    QTest::newRow("all, full folder, cancel") << false << true << QList<int>{cancel}
                                              << QStringList{QStringLiteral("Overwrite")} << false;
    QTest::newRow("all, full folder, yes cancel") << false << true << QList<int>{yes, cancel}
                                                  << QStringList{QStringLiteral("Overwrite"), QStringLiteral("Confirm")}
                                                  << false;
    QTest::newRow("selected, new folder, yes") << true << false << QList<int>{yes} << confirm_done << true;
    QTest::newRow("selected, full folder, no") << true << true << QList<int>{no}
                                               << QStringList{QStringLiteral("Overwrite")} << false;
  }
  void ExtractQuestionsAndAnswers() {
    QFETCH(bool, selected);
    QFETCH(bool, folder_has_file);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, captions);
    QFETCH(bool, extracted);
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-subdirs.rar"));
    QVERIFY(w.form.FileList().rowCount() > 1);
    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("out"));
    if (folder_has_file) {
      QVERIFY(QDir().mkpath(out));
      // A dot file is enough to make the folder count as not empty, as FolderEmptiness shows.
      QFile(out + QStringLiteral("/.keep")).open(QIODevice::WriteOnly);
    }
    int file_row = 0;
    while (w.form.FileList().RowTexts(file_row)[3] == QStringLiteral("D")) ++file_row;
    if (selected) w.SelectRow(file_row);
    // Blanks and a tab around the path check that the command trims the field.
    w.Edit(17)->setText(QStringLiteral(" \t") + out + QStringLiteral("  "));
    for (int answer : answers) w.dialogs->message_answers.push_back(MessageAnswer(answer));
    w.Click(selected ? "Button3" : "Button2");

    QCOMPARE(w.Edit(17)->text(), out);  // trimmed whatever the answers
    QStringList shown;
    for (const ShownMessage& message : w.dialogs->messages) shown << message.caption;
    QCOMPARE(shown, captions);
    const ShownMessage& first = w.dialogs->messages.front();
    if (folder_has_file) {
      QCOMPARE(first.text,
               QStringLiteral("The folder \"") + out + QStringLiteral("\" is not empty, do you sure to overwrite?"));
      QCOMPARE(first.buttons, MessageButtons::YesNoCancel);
      QCOMPARE(first.icon, MessageIcon::Question);
    }
    if (captions.size() > 1 || !folder_has_file) {
      // The Confirm question comes second when the Overwrite question was asked, otherwise first.
      const ShownMessage& confirm = w.dialogs->messages[folder_has_file ? 1 : 0];
      QCOMPARE(confirm.text, selected ? QStringLiteral("Do you sure to extarct selected files?")
                                      : QStringLiteral("Do you sure to extarct all files?"));
      QCOMPARE(confirm.buttons, MessageButtons::YesNoCancel);
    }
    const QStringList written = FilesBelow(out);
    if (!extracted) {
      QVERIFY(w.dialogs->opened_folders.empty());
      // Nothing was written: only the .keep file, if the folder had one, is there.
      QCOMPARE(written, folder_has_file ? QStringList{QStringLiteral(".keep")} : QStringList());
      return;
    }
    QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Done"));
    QCOMPARE(w.dialogs->opened_folders, QStringList{out});
    if (selected)
      QCOMPARE(written, QStringList{w.form.FileList().Caption(file_row)});
    else
      QVERIFY(written.size() > 1);
    for (const char* name : kBusyControls) QVERIFY(w.Control<QWidget>(name)->isEnabled());
    QVERIFY(w.Panel()->isHidden());
  }

  void ExtractSelectedNeedsASelection() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-comment-plain.rar"));
    // Nothing is selected after an open, so Extract Selected must ask for a selection.
    w.Click("Button3");
    QCOMPARE(w.dialogs->messages.size(), size_t(1));
    QCOMPARE(w.dialogs->messages[0].text, QStringLiteral("Please select some files."));
    QCOMPARE(w.dialogs->messages[0].caption, QStringLiteral("Information"));
    QCOMPARE(w.dialogs->messages[0].icon, MessageIcon::Information);
  }

  void BrowseOffersTheFolderWhenItExists() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-comment-plain.rar"));
    QTemporaryDir scratch;
    w.Edit(17)->setText(QStringLiteral(" no such folder "));
    // No folder answer is queued, so this Browse is cancelled.
    w.Click("Button4");  // cancelled: the field stays, untrimmed
    QCOMPARE(w.Edit(17)->text(), QStringLiteral(" no such folder "));
    w.Edit(17)->setText(scratch.path());
    w.dialogs->folder_answers.push_back(QStringLiteral("/chosen"));
    w.Click("Button4");
    QCOMPARE(w.Edit(17)->text(), QStringLiteral("/chosen"));
    QCOMPARE(w.dialogs->folder_requests.size(), size_t(2));
    // A field naming no existing folder gives the folder dialog no start folder.
    QCOMPARE(w.dialogs->folder_requests[0], std::make_pair(QStringLiteral("Select a directory"), QString()));
    // An existing folder in the field is where the dialog starts.
    QCOMPARE(w.dialogs->folder_requests[1], std::make_pair(QStringLiteral("Select a directory"), scratch.path()));
  }

  // Abort clicked while the extraction runs: the panel goes at once and the command reports failure,
  // Extract Selected included, whatever Extract returned.
  void AbortEndsWithTheCommandsError_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("selected");
    // A timer of 0 fires on the first event pass, here the one the progress display runs inside
    // Extract.
    QTest::addColumn<bool>("queued");  // a click waiting in the queue, reached by the progress display
    QTest::addColumn<QString>("error");
    QTest::newRow("all") << false << false << QStringLiteral("Error extracting files.");
    QTest::newRow("selected") << true << false << QStringLiteral("Error extracting file.");
    QTest::newRow("all, queued click") << false << true << QStringLiteral("Error extracting files.");
  }
  void AbortEndsWithTheCommandsError() {
    QFETCH(bool, selected);
    QFETCH(bool, queued);
    QFETCH(QString, error);
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-subdirs.rar"));
    // Selecting every row gives Extract Selected the same work as Extract All.
    for (int row = 0; row < w.form.FileList().rowCount(); ++row) w.SelectRow(row);
    QTemporaryDir scratch;
    w.Edit(17)->setText(scratch.filePath(QStringLiteral("out")));
    w.dialogs->message_answers = {MessageAnswer::Yes};
    bool panel_hidden_at_abort = false;
    component::TRAR& archive = w.form.Archive();
    // The guard on Aborted makes only the first callback click Abort; it checks the busy state
    // first and records whether the click hid the panel.
    const auto abort_once = [&] {
      if (archive.Aborted()) return;
      QVERIFY(!w.Panel()->isHidden());
      QVERIFY(!w.CloseGranted());
      w.Click("Button5");
      panel_hidden_at_abort = w.Panel()->isHidden();
    };
    bool extract_returned = false;
    if (queued) {
      // Queued before the click, so it runs inside the extraction; extract_returned shows it did
      // not wait until Extract returned.
      QTimer::singleShot(0, &w.form, [&] {
        QVERIFY(!extract_returned);
        abort_once();
      });
      w.Click(selected ? "Button3" : "Button2");
      extract_returned = true;
      QVERIFY(panel_hidden_at_abort);
      QCOMPARE(w.dialogs->messages.back().text, error);
      QVERIFY(w.dialogs->opened_folders.empty());
      return;
    }
    // The wrappers call the window's handler first, so the window sees each report as usual before
    // the Abort click.
    const component::TOnRARFileProcessed processed = archive.OnFileProcessed;
    archive.OnFileProcessed = [&](component::TRAR* sender, const std::wstring& name, component::TRAROperation operation,
                                  int32_t result) {
      processed(sender, name, operation, result);
      abort_once();
    };
    const component::TOnRARProcess progress = archive.OnProgress;
    // Aborting from the progress report too catches an archive whose first report comes before any
    // file ends.
    archive.OnProgress = [&](component::TRAR* sender, const std::wstring& name, int64_t a, int64_t b, int64_t c,
                             int64_t d) {
      progress(sender, name, a, b, c, d);
      abort_once();
    };
    w.Click(selected ? "Button3" : "Button2");
    QVERIFY(panel_hidden_at_abort);
    QCOMPARE(w.dialogs->messages.back().text, error);
    QCOMPARE(w.dialogs->messages.back().icon, MessageIcon::Error);
    // The details end with the abort's reason.
    QVERIFY2(w.dialogs->messages.back().details.endsWith(QLatin1String("Aborted by the user.")),
             qPrintable(w.dialogs->messages.back().details));
    // A failed command opens no folder.
    QVERIFY(w.dialogs->opened_folders.empty());
    for (const char* name : kBusyControls) QVERIFY(w.Control<QWidget>(name)->isEnabled());
  }

  void PasswordAnsweredAndCancelledOnRealArchives_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("archive");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("outcome");
    for (const char* name : {"rar5-psw.rar", "rar3-comment-psw.rar"}) {
      // The password prompt answered with the password lets the extraction finish.
      QTest::addRow("%s answered", name) << QString::fromLatin1(name)
                                         << std::optional<QString>(QStringLiteral("password"))
                                         << QStringLiteral("Done");
      // A cancelled prompt makes the extraction fail with the command's error.
      QTest::addRow("%s cancelled", name) << QString::fromLatin1(name) << std::optional<QString>()
                                          << QStringLiteral("Error extracting files.");
    }
  }
  void PasswordAnsweredAndCancelledOnRealArchives() {
    QFETCH(QString, archive);
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, outcome);
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile(archive.toLatin1().constData()));
    QVERIFY(w.dialogs->messages.empty());
    QTemporaryDir scratch;
    w.Edit(17)->setText(scratch.filePath(QStringLiteral("out")));
    w.dialogs->message_answers = {MessageAnswer::Yes};
    // Four answers, so prompts asked more than once still find one.
    for (int asked = 0; asked < 4; ++asked) w.dialogs->text_answers.push_back(answer);
    w.Click("Button2");
    QCOMPARE(w.dialogs->messages.back().text, outcome);
    QVERIFY(!w.dialogs->text_requests.empty());
    const AskedText& asked = w.dialogs->text_requests.front();
    QVERIFY2(asked.caption.startsWith(QStringLiteral("Password required for ")), qPrintable(asked.caption));
    QVERIFY(asked.masked);
    // An answered password writes at least two files.
    if (answer) QVERIFY(FilesBelow(scratch.filePath(QStringLiteral("out"))).size() >= 2);
  }

  // A volume set whose last part is missing. With the window's options a walk that meets the gap
  // stops without asking; with AutoNextVolumeOnList cleared the window's prompt names the missing part
  // and its answer is followed.
  void NextVolumeOnAnIncompleteSet_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("ask_during_walk");
    QTest::addColumn<bool>("answered");
    QTest::newRow("window's options: no question") << false << false;
    QTest::newRow("asked and answered with the part's new place") << true << true;
    QTest::newRow("asked and cancelled") << true << false;
  }
  void NextVolumeOnAnIncompleteSet() {
    QFETCH(bool, ask_during_walk);
    QFETCH(bool, answered);
    REQUIRE_CORPUS();
    QTemporaryDir set, elsewhere;
    // The set folder holds parts 1 and 2; part 3 is copied elsewhere, so a walk from part 1 meets
    // a gap.
    for (const char* part : {"rar3-vols.part1.rar", "rar3-vols.part2.rar"})
      QVERIFY(QFile::copy(CorpusFile(part), set.filePath(QLatin1String(part))));
    const QString moved = elsewhere.filePath(QStringLiteral("rar3-vols.part3.rar"));
    QVERIFY(QFile::copy(CorpusFile("rar3-vols.part3.rar"), moved));
    const QString first = set.filePath(QStringLiteral("rar3-vols.part1.rar"));
    const QString missing = set.filePath(QStringLiteral("rar3-vols.part3.rar"));

    Window w;
    // The window sets AutoNextVolumeOnList; clearing it makes the walk ask for the missing part.
    w.form.Archive().AutoNextVolumeOnList = !ask_during_walk;
    // Three copies of the answer, so repeated questions for the part still find one.
    if (answered) w.dialogs->text_answers = {moved, moved, moved};
    w.Open(first);
    if (!ask_during_walk) {
      QVERIFY(w.dialogs->text_requests.empty());
      // The open failed, so no file name is shown.
      QVERIFY(w.Edit(0)->text().isEmpty());
      // The one message is the open's error, and only when the scan had not yet seen a split file.
      const bool split = w.form.Archive().ArchiveInformation().MultiVolume();
      QCOMPARE(w.dialogs->MessageTexts(), split ? QStringList() : QStringList(QStringLiteral("Error opening file.")));
      return;
    }
    QVERIFY(!w.dialogs->text_requests.empty());
    const AskedText& asked = w.dialogs->text_requests.front();
    QCOMPARE(asked.caption, QStringLiteral("Next volume"));
    // Prompt and initial text both name the part at the place the set expects it.
    QCOMPARE(asked.prompt, missing);
    QCOMPARE(asked.initial_text, missing);
    QVERIFY(!asked.masked);
    if (!answered) {
      // A cancel leaves the open failed.
      QVERIFY(w.Edit(0)->text().isEmpty());
      return;
    }
    QVERIFY2(w.dialogs->messages.empty(), qPrintable(w.dialogs->MessageTexts().join(QLatin1Char('|'))));
    QCOMPARE(w.Edit(0)->text(), first);
    // Edit11 reads True for this multi-volume set.
    QCOMPARE(w.Edit(11)->text(), QStringLiteral("True"));
    // With part 3 found, the list holds both files of the set.
    QCOMPARE(w.Captions(), QStringList({QStringLiteral("vols/bigfile.txt"), QStringLiteral("vols/smallfile.txt")}));
  }

  // A part that goes missing between the open and the extraction. With the window's own options the
  // extraction stops there without a question and ends in the command's error; with
  // AutoNextVolumeOnList cleared the prompt names the part and its answer is followed.
  void NextVolumeDuringExtraction_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("ask_during_walk");
    QTest::addColumn<bool>("answered");
    QTest::newRow("window's options: stops without a question") << false << false;
    QTest::newRow("asked and answered with the part's new place") << true << true;
    QTest::newRow("asked and cancelled") << true << false;
  }
  void NextVolumeDuringExtraction() {
    QFETCH(bool, ask_during_walk);
    QFETCH(bool, answered);
    REQUIRE_CORPUS();
    QTemporaryDir set, elsewhere, scratch;
    // All three parts are present for the open.
    for (const char* part : {"rar3-vols.part1.rar", "rar3-vols.part2.rar", "rar3-vols.part3.rar"})
      QVERIFY(QFile::copy(CorpusFile(part), set.filePath(QLatin1String(part))));
    const QString first = set.filePath(QStringLiteral("rar3-vols.part1.rar"));
    const QString missing = set.filePath(QStringLiteral("rar3-vols.part3.rar"));
    const QString moved = elsewhere.filePath(QStringLiteral("rar3-vols.part3.rar"));

    Window w;
    w.Open(first);
    QCOMPARE(w.Edit(0)->text(), first);
    // Part 3 moves away after the open, so only the extraction meets the gap.
    QVERIFY(QFile::rename(missing, moved));
    w.form.Archive().AutoNextVolumeOnList = !ask_during_walk;
    const QString out = scratch.filePath(QStringLiteral("out"));
    w.Edit(17)->setText(out);
    w.dialogs->message_answers = {MessageAnswer::Yes};
    if (answered)
      w.dialogs->text_answers = {moved, moved, moved};
    else
      w.dialogs->text_answers = {std::nullopt};
    w.Click("Button2");

    if (!ask_during_walk) {
      QVERIFY(w.dialogs->text_requests.empty());
      QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Error extracting files."));
      // The details name the file that spans into the missing part.
      QVERIFY2(w.dialogs->messages.back().details.contains(QLatin1String("vols/bigfile.txt: missing volume")),
               qPrintable(w.dialogs->messages.back().details));
      // A failed extraction opens no folder.
      QVERIFY(w.dialogs->opened_folders.empty());
      return;
    }
    QVERIFY(!w.dialogs->text_requests.empty());
    QCOMPARE(w.dialogs->text_requests.front().caption, QStringLiteral("Next volume"));
    QCOMPARE(w.dialogs->text_requests.front().prompt, missing);
    if (answered) {
      QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Done"));
      // With the part found at its new place, both files are written.
      QCOMPARE(FilesBelow(out),
               QStringList({QStringLiteral("vols/bigfile.txt"), QStringLiteral("vols/smallfile.txt")}));
    } else {
      // A cancelled question ends in the command's error.
      QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Error extracting files."));
      QVERIFY(w.dialogs->opened_folders.empty());
    }
  }

  // ---- Density, drops, the end of a command ----

  // The layout's numbers are pixels at 120 per inch; the window, its font and its controls follow the
  // screen's density. This runs at the density the test's screen has.
  void ScalesWithTheScreensDensity() {
    Window w;
    const struct {
      int dpi;
      QSize client;
      int font_pixels;
      QRect edit0;
    } densities[] = {{96, QSize(626, 444), 11, QRect(97, 7, 288, 20)},
                     {120, QSize(782, 555), 14, QRect(121, 9, 360, 25)},
                     {144, QSize(938, 666), 17, QRect(145, 11, 432, 30)}};
    // The rows are each 120-per-inch number scaled by dpi / 120 and rounded to the nearest pixel:
    // 782 × 96 / 120 = 625.6 gives 626, and 14 × 144 / 120 = 16.8 gives 17.
    const int dpi = w.form.logicalDpiY();
    for (const auto& density : densities) {
      if (density.dpi != dpi) continue;
      QCOMPARE(w.form.size(), density.client);
      QCOMPARE(w.form.font().pixelSize(), density.font_pixels);
      QCOMPARE(w.Edit(0)->geometry(), density.edit0);
      return;
    }
    // A screen density with no row fails the test instead of passing unchecked.
    QFAIL(qPrintable(QStringLiteral("no expectation for a screen of %1 dpi").arg(dpi)));
  }

  // With the face the layout was drawn for, every caption, heading and button text fits its control:
  // nothing is clipped and no font is shrunk to make it fit.
  void CaptionsFitTheirControls() {
    Window w;
    // The widths are checked only with Tahoma, the face the layout was drawn for.
    if (QFontInfo(w.form.font()).family() != QLatin1String("Tahoma"))
      QSKIP("Tahoma is not installed (Debian: fonts-wine); the fallback face may run wider");
    auto* pages = w.Control<QTabWidget>("PageControl1");
    pages->setCurrentIndex(1);
    // Showing each page once gives it its real size before widths are measured.
    pages->setCurrentIndex(0);
    QStringList clipped;
    for (QLabel* label : w.form.findChildren<QLabel*>()) {
      // Every label keeps the window's font size.
      QCOMPARE(label->font().pixelSize(), w.form.font().pixelSize());
      // A label is clipped when its text is wider than the room inside its frame.
      if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
        clipped << label->text();
    }
    for (QPushButton* button : w.form.findChildren<QPushButton*>()) {
      QCOMPARE(button->font().pixelSize(), w.form.font().pixelSize());
      const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
      // A button needs its text width plus a frame on each side.
      if (button->fontMetrics().horizontalAdvance(button->text()) + 2 * frame > button->width())
        clipped << button->text();
    }
    auto* list = w.Control<QTableView>("ListView");
    // Header sections and list cells are given the header's margin on each side.
    const int margin = list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->horizontalHeader());
    for (int column = 0; column < FileListModel::kColumnCount; ++column) {
      const QString heading = w.form.FileList().headerData(column, Qt::Horizontal).toString();
      // Each column heading must fit its fixed width.
      if (list->horizontalHeader()->fontMetrics().horizontalAdvance(heading) + 2 * margin > list->columnWidth(column))
        clipped << heading;
    }
    // The widest texts the list shows in its narrow columns.
    const QString widest[][2] = {{QStringLiteral("1023.99 KB"), QStringLiteral("Compressed")},
                                 {QStringLiteral("FFFFFFFF"), QStringLiteral("CRC")},
                                 {FormatFileTime(43829.999, QLocale::system()), QStringLiteral("Date")}};
    for (const auto& [Text, Heading] : widest) {
      for (int column = 0; column < FileListModel::kColumnCount; ++column) {
        // Finds the column by its heading, so a reordering of columns keeps the check on the right
        // one.
        if (w.form.FileList().headerData(column, Qt::Horizontal).toString() != Heading) continue;
        if (list->fontMetrics().horizontalAdvance(Text) + 2 * margin > list->columnWidth(column)) clipped << Text;
      }
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String(" | "))));
  }

  // A file dropped on the window, or on the output folder field that takes text drops itself, opens as
  // the Open command would open it; a drop carrying no single local file is refused.
  void DroppedFileOpens_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("opens");
    const QUrl archive = QUrl::fromLocalFile(CorpusFile("rar3-comment-plain.rar"));
    QTest::newRow("on the window") << QStringLiteral("MainForm") << QList<QUrl>{archive} << true;
    QTest::newRow("on the output folder field") << QStringLiteral("Edit17") << QList<QUrl>{archive} << true;
    QTest::newRow("two files") << QStringLiteral("MainForm") << QList<QUrl>{archive, archive} << false;
    QTest::newRow("a web address") << QStringLiteral("MainForm")
                                   << QList<QUrl>{QUrl(QStringLiteral("https://orvelle.org/a.rar"))} << false;
  }
  void DroppedFileOpens() {
    QFETCH(QString, target);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, opens);
    REQUIRE_CORPUS();
    Window w;
    // MainForm targets the window itself, Edit17 the output folder field.
    QWidget* receiver = target == QLatin1String("MainForm") ? &w.form : w.Control<QWidget>("Edit17");
    QMimeData data;
    data.setUrls(urls);
    // The text is set too, so the field, which takes text drops itself, sees a drop that carries
    // text as well as URLs.
    data.setText(urls.first().toString());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &enter);
    // The drag is accepted only when it carries exactly one local file.
    QCOMPARE(enter.isAccepted(), opens);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &drop);
    // A dropped file opens under its cleaned path; a refused drop opens nothing.
    QCOMPARE(w.Edit(0)->text(), opens ? QDir::cleanPath(CorpusFile("rar3-comment-plain.rar")) : QString());
    // No error message for an accepted drop, and none for a refused one.
    QVERIFY(w.dialogs->messages.empty());
    if (opens) QVERIFY(w.form.FileList().rowCount() > 0);
  }

  // While an extraction runs, a dropped archive is refused: the window keeps the archive it extracts.
  void DropRefusedWhileExtracting() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-subdirs.rar"));
    QTemporaryDir scratch;
    w.Edit(17)->setText(scratch.filePath(QStringLiteral("out")));
    w.dialogs->message_answers = {MessageAnswer::Yes};
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(CorpusFile("rar3-comment-plain.rar"))});
    bool refused = false, tried = false;
    component::TRAR& archive = w.form.Archive();
    // The first progress report sends the drag and the drop while Extract runs; both must be
    // refused.
    const component::TOnRARProcess progress = archive.OnProgress;
    archive.OnProgress = [&](component::TRAR* sender, const std::wstring& name, int64_t a, int64_t b, int64_t c,
                             int64_t d) {
      progress(sender, name, a, b, c, d);
      if (tried) return;
      tried = true;
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w.form, &enter);
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w.form, &drop);
      refused = !enter.isAccepted() && !drop.isAccepted();
    };
    w.Click("Button2");
    QVERIFY(tried);
    QVERIFY(refused);
    // The extraction still finishes normally.
    QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Done"));
    // The window keeps the archive it was extracting.
    QCOMPARE(w.Edit(0)->text(), CorpusFile("rar3-subdirs.rar"));
  }

  // Abort and a close request handled in the same pass of the progress display: the close is granted
  // once the panel is gone, but takes effect only after the command's final message; then the window
  // closes, and with the last window the program ends.
  void AbortAndCloseTogetherEndTheProgram() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-subdirs.rar"));
    QTemporaryDir scratch;
    w.Edit(17)->setText(scratch.filePath(QStringLiteral("out")));
    w.dialogs->message_answers = {MessageAnswer::Yes};
    component::TRAR& archive = w.form.Archive();
    bool posted = false;
    const component::TOnRARProcess progress = archive.OnProgress;
    archive.OnProgress = [&](component::TRAR* sender, const std::wstring& name, int64_t a, int64_t b, int64_t c,
                             int64_t d) {
      if (!posted) {
        // Both wait in the queue and are handled one after the other by the display's message pass.
        posted = true;
        // The click is queued before the close, so the display's event pass handles Abort first,
        // then the close request.
        QMetaObject::invokeMethod(w.Control<QPushButton>("Button5"), "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(&w.form, "close", Qt::QueuedConnection);
      }
      progress(sender, name, a, b, c, d);
    };
    bool visible_with_message = false;
    // Runs while a message is shown, recording whether the window was still visible at that
    // moment.
    w.dialogs->while_message_shows = [&](const ShownMessage&) { visible_with_message = w.form.isVisible(); };
    w.Click("Button2");
    QVERIFY(posted);
    // The queued Abort click reached the archive during the extraction.
    QVERIFY(archive.Aborted());
    QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Error extracting files."));
    QVERIFY(visible_with_message);
    // Closed after the message: with no window left, the application's loop ends the program.
    QVERIFY(!w.form.isVisible());
    // With WA_QuitOnClose set, closing the last visible window ends the application's loop.
    QVERIFY(w.form.testAttribute(Qt::WA_QuitOnClose));
    // No top-level window is left visible.
    for (const QWidget* top_level : QApplication::topLevelWidgets()) QVERIFY(!top_level->isVisible());
  }

  // An Abort click that reaches the window after the last file was written has nothing left to stop:
  // the extraction is reported done and the folder opened.
  void LateAbortLeavesFinishedWorkDone() {
    REQUIRE_CORPUS();
    Window w;
    w.Open(CorpusFile("rar3-subdirs.rar"));
    // The list holds one row per entry, so this count tells when the last entry has been
    // processed.
    const int entries = w.form.FileList().rowCount();
    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("out"));
    w.Edit(17)->setText(out);
    w.dialogs->message_answers = {MessageAnswer::Yes};
    component::TRAR& archive = w.form.Archive();
    int processed = 0;
    bool posted = false;
    const component::TOnRARFileProcessed done = archive.OnFileProcessed;
    archive.OnFileProcessed = [&](component::TRAR* sender, const std::wstring& name, component::TRAROperation operation,
                                  int32_t result) {
      done(sender, name, operation, result);
      // The Abort click is posted only after the last entry, when no file is left to write.
      if (++processed < entries) return;
      posted = true;
      QMetaObject::invokeMethod(w.Control<QPushButton>("Button5"), "click", Qt::QueuedConnection);
    };
    w.Click("Button2");
    // Delivers the queued click in case the extraction returned before any event pass handled it.
    QCoreApplication::processEvents();  // the click arrives at the latest now
    QVERIFY(posted);
    // The late click leaves the archive's aborted flag clear.
    QVERIFY(!archive.Aborted());
    QCOMPARE(w.dialogs->messages.back().text, QStringLiteral("Done"));
    QCOMPARE(w.dialogs->opened_folders, QStringList(out));
    QVERIFY(w.Panel()->isHidden());
  }

  // Each failure's reason, file by file, goes to the message's details; the message text stays.
  void FailureDetailsSayWhy_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("password");
    // Selects the damage each row applies before the extraction.
    QTest::addColumn<QString>("setting");  // "damaged data", "output under a file" or nothing
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    const QString extracting = QStringLiteral("Error extracting files.");
    QTest::newRow("wrong password for the data") << QStringLiteral("rar5-psw.rar") << QStringLiteral("wrong")
                                                 << QString() << extracting
                                                 << QStringLiteral("stest1.txt: wrong password");
    // With encrypted headers, the wrong password already fails the open, so no extraction follows.
    QTest::newRow("wrong password for the headers") << QStringLiteral("rar5-hpsw.rar") << QStringLiteral("wrong")
                                                    << QString() << QStringLiteral("Error opening file.")
                                                    << QStringLiteral("rar5-hpsw.rar: wrong password");
    QTest::newRow("damaged data") << QStringLiteral("rar5-subdirs.rar") << QString() << QStringLiteral("damaged data")
                                  << extracting << QStringLiteral("sub/dir2/file2.txt: checksum error");
    QTest::newRow("cannot create") << QStringLiteral("rar5-subdirs.rar") << QString()
                                   << QStringLiteral("output under a file") << extracting
                                   << QStringLiteral("sub/dir2/file2.txt: cannot create");
  }
  void FailureDetailsSayWhy() {
    QFETCH(QString, archive);
    QFETCH(QString, password);
    QFETCH(QString, setting);
    QFETCH(QString, message);
    QFETCH(QString, details);
    REQUIRE_CORPUS();
    QTemporaryDir scratch;
    // The archive is copied, so changes are made to the copy.
    const QString copy = scratch.filePath(archive);
    QVERIFY(QFile::copy(CorpusFile(archive.toLatin1().constData()), copy));
    if (setting == QLatin1String("damaged data")) {
      // The stored text of sub/dir2/file2.txt, changed in place: its checksum no longer matches.
      QFile file(copy);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QByteArray bytes = file.readAll();
      // The copy holds "file2\n" as is; byte 4 is the '2', and replacing it with 'X' keeps the
      // length while changing the content.
      const qsizetype at = bytes.indexOf(QByteArray("file2\n"));
      QVERIFY(at >= 0);
      bytes[at + 4] = 'X';
      file.seek(0);
      file.write(bytes);
    }
    Window w;
    // Eight answers, so every password prompt gets the row's password.
    for (int asked = 0; asked < 8; ++asked) w.dialogs->text_answers.push_back(password);
    w.Open(copy);
    // When the open already failed, its message is the one checked, and no extraction runs.
    if (w.dialogs->messages.empty()) {
      QString out = scratch.filePath(QStringLiteral("out"));
      if (setting == QLatin1String("output under a file")) {
        // A file named "out" with the output path below it makes creating the folder impossible.
        QFile blocker(out);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        out += QStringLiteral("/inside");
      }
      w.Edit(17)->setText(out);
      w.dialogs->message_answers = {MessageAnswer::Yes};
      w.Click("Button2");
    }
    const ShownMessage& last = w.dialogs->messages.back();
    QCOMPARE(last.text, message);
    QCOMPARE(last.caption, QStringLiteral("Error"));
    // Details hold one line per failing file, and one of them must match the row exactly.
    QVERIFY2(last.details.split(QLatin1Char('\n')).contains(details), qPrintable(last.details));
    // These failures are not reported as an abort.
    QVERIFY(!last.details.contains(QLatin1String("Aborted")));
  }

  // The real folder dialog takes a typed name of a folder that does not exist yet.
  void FolderDialogTakesANewName() {
    QTemporaryDir scratch;
    const QString typed = scratch.filePath(QStringLiteral("not-there-yet"));
    QString title;
    bool answered = false;
    // Kept in a std::function so the lambda can schedule itself again by name.
    std::function<void()> answer_when_shown;
    answer_when_shown = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        // Until the modal dialog is active, checks again every 10 ms.
        QTimer::singleShot(10, answer_when_shown);
        return;
      }
      title = dialog->windowTitle();
      auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      // The typed name goes into the dialog's name field, found by its object name.
      name_field->setText(typed);
      // Return accepts the typed name.
      QTest::keyClick(name_field, Qt::Key_Return);
      answered = true;
    };
    // Scheduled before AskFolder starts, so the dialog's own event loop runs the timer.
    QTimer::singleShot(0, answer_when_shown);
    QtDialogService real;
    // The real dialog service, not the scripted one, answers here.
    const std::optional<QString> chosen = real.AskFolder(nullptr, QStringLiteral("Select a directory"), scratch.path());
    QVERIFY(answered);
    QCOMPARE(title, QStringLiteral("Select a directory"));
    QCOMPARE(chosen, std::optional<QString>(typed));
  }

  // The comment of an archive whose headers are encrypted is shown once the password, asked for while
  // opening, has decrypted them.
  void CommentBehindEncryptedHeaders_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("comment");
    QTest::newRow("RAR5") << QStringLiteral("rar5-hpsw.rar") << QStringLiteral("RAR5 archive - hdr-password\n");
    QTest::newRow("RAR 3.x") << QStringLiteral("rar3-comment-hpsw.rar") << QStringLiteral("RARcomment\n");
  }
  void CommentBehindEncryptedHeaders() {
    QFETCH(QString, archive);
    QFETCH(QString, comment);
    REQUIRE_CORPUS();
    Window w;
    // One answer, for the single password prompt of the open.
    w.dialogs->text_answers = {QStringLiteral("password")};
    w.Open(CorpusFile(archive.toLatin1().constData()));
    QVERIFY2(w.dialogs->messages.empty(), qPrintable(w.dialogs->MessageTexts().join(QLatin1Char('|'))));
    // Opening asks for the password exactly once.
    QCOMPARE(w.dialogs->text_requests.size(), size_t(1));
    // The caption names the archive itself, since the headers are what the password is needed for.
    QCOMPARE(w.dialogs->text_requests[0].caption, QStringLiteral("Password required for ") + archive);
    QCOMPARE(w.Edit(13)->text(), QStringLiteral("True"));  // Header Encrypted
    QCOMPARE(w.Edit(16)->text(), QStringLiteral("True"));  // Archive Comment
    QCOMPARE(w.Control<QPlainTextEdit>("Memo3")->toPlainText(), comment);
  }
};

}  // namespace orvelle::window

// QTEST_MAIN makes a full QApplication, needed because these tests show widgets.
QTEST_MAIN(orvelle::window::MainFormTest)
#include "MainFormTest.moc"
