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

QString CorpusFile(const char* Name) {
  return QString::fromStdString(orvelle::test_support::CorpusArchive(Name));
}

// The corpus lies beside the checkout, so a machine may lack it; the engine is ours and must work.
#define REQUIRE_CORPUS()                                                                          \
  do {                                                                                            \
    if (!orvelle::test_support::CorpusPresent()) QSKIP("the archive corpus is not next to the checkout"); \
  } while (false)

// One window with its scripted dialogs, bound to this build's engine.
struct Window {
  ScriptedDialogs* Dialogs;
  TMainForm Form;

  Window() : Window(new ScriptedDialogs) {}
  explicit Window(ScriptedDialogs* Scripted) : Dialogs(Scripted), Form(std::unique_ptr<DialogService>(Scripted)) {
    Form.Archive().DllName = ORVELLE_ENGINE_PATH;
    // Shown, so that resizes reach the window and its pages take their real size.
    Form.show();
  }

  template <typename T>
  T* Control(const char* Name) {
    T* Found = Form.findChild<T*>(QLatin1String(Name));
    if (!Found) qFatal("no control %s", Name);
    return Found;
  }
  QLineEdit* Edit(int Number) { return Control<QLineEdit>(QStringLiteral("Edit%1").arg(Number).toLatin1()); }
  void Click(const char* Button) { Control<QPushButton>(Button)->click(); }
  void Open(const QString& Path) {
    Dialogs->FileAnswers.push_back(Path);
    Click("Button1");
  }
  QStringList Captions() {
    QStringList Names;
    for (int Row = 0; Row < Form.FileList().rowCount(); ++Row) Names << Form.FileList().Caption(Row);
    return Names;
  }
  void SelectRow(int Row) {
    auto* List = Control<QTableView>("ListView");
    List->selectionModel()->select(Form.FileList().index(Row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  bool CloseGranted() {
    QCloseEvent Event;
    QCoreApplication::sendEvent(&Form, &Event);
    return Event.isAccepted();
  }
  QWidget* Panel() { return Control<QWidget>("Panel1"); }
};

const char* const BusyControls[] = {"PageControl1", "ListView", "Edit17", "Button2", "Button3", "Button4"};

QStringList FilesBelow(const QString& Folder) {
  QStringList Found;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (It.hasNext()) Found << QDir(Folder).relativeFilePath(It.next());
  Found.sort();
  return Found;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The "_data" slots that give a test its rows are named as Qt Test looks for them, kept out of the
  // naming check.
  void StartsOnAnEmptyInformationPage() {
    Window W;
    QCOMPARE(W.Form.windowTitle(), QStringLiteral("Orvelle - https://orvelle.org"));
    QCOMPARE(W.Form.size(), QSize(782, 555));
    QCOMPARE(W.Form.pos(), QPoint(0, 0));
    QCOMPARE(W.Form.font().pixelSize(), 14);
    auto* Pages = W.Control<QTabWidget>("PageControl1");
    QCOMPARE(Pages->currentWidget(), W.Control<QWidget>("TabSheet1"));
    QCOMPARE(Pages->tabText(0), QStringLiteral("Information"));
    QCOMPARE(Pages->tabText(1), QStringLiteral("Archive Files"));
    for (int Number = 0; Number <= 16; ++Number) {
      QVERIFY(W.Edit(Number)->text().isEmpty());
      QVERIFY2(W.Edit(Number)->isReadOnly(), qPrintable(QStringLiteral("Edit%1").arg(Number)));
    }
    QVERIFY(W.Control<QPlainTextEdit>("Memo3")->isReadOnly());
    QVERIFY(W.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    QVERIFY(!W.Edit(17)->isReadOnly());
    QCOMPARE(W.Form.FileList().rowCount(), 0);
    QVERIFY(W.Panel()->isHidden());
    for (const char* Name : BusyControls) QVERIFY(W.Control<QWidget>(Name)->isEnabled());

    const component::TRAR& Archive = W.Form.Archive();
    QVERIFY(Archive.ReadMultiVolumeToEnd && Archive.AutoNextVolumeOnList && Archive.ForceTestToEnd);
    QCOMPARE(TMainForm().Archive().DllName, std::string("libunrar.so"));
  }

  void LaysOutEveryNamedControl_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QRect>("Geometry");
    const struct {
      const char* Name;
      const char* Text;
      QRect Geometry;
    } Cases[] = {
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
    for (const auto& Case : Cases)
      QTest::newRow(Case.Name) << QString::fromLatin1(Case.Name) << QString::fromLatin1(Case.Text) << Case.Geometry;
  }
  // Geometry as laid out, before the pages take their real size from the tab widget.
  void LaysOutEveryNamedControl() {
    QFETCH(QString, Name);
    QFETCH(QString, Text);
    QFETCH(QRect, Geometry);
    Window W;
    auto* Control = W.Form.findChild<QWidget*>(Name);
    QVERIFY2(Control, qPrintable(Name));
    // A page that has not been shown yet takes its size when it first shows.
    W.Control<QTabWidget>("PageControl1")->setCurrentIndex(Name.contains(QLatin1String("Button")) ||
                                                                   Name == QLatin1String("Label19") ? 1 : 0);
    if (auto* Label = qobject_cast<QLabel*>(Control)) {
      QCOMPARE(Label->text(), Text);
      if (Name != QLatin1String("fileLabel")) QVERIFY(Label->alignment() & Qt::AlignRight);
    }
    if (auto* Button = qobject_cast<QPushButton*>(Control)) QCOMPARE(Button->text(), Text);
    // Controls of the pages stand relative to the page's laid-out size; undo the anchors' shift.
    QWidget* Page = Control->parentWidget();
    const QSize Design = Page->objectName() == QLatin1String("Panel1") ? QSize(330, 133) : QSize(774, 523);
    const QPoint Shift(Page->width() - Design.width(), Page->height() - Design.height());
    QRect Actual = Control->geometry();
    if (Name.startsWith(QLatin1String("Button")) && Name != QLatin1String("Button1")) Actual.translate(-Shift);
    if (Name == QLatin1String("Label19")) Actual.translate(0, -Shift.y());
    QCOMPARE(Actual, Geometry);
  }

  void ListHasTenFixedColumnsAndRowSelection() {
    Window W;
    auto* List = W.Control<QTableView>("ListView");
    const char* Headings[] = {"File Name", "Compressed", "Uncompressed", "Attributes", "Host OS",
                              "Date",      "Compression", "Version",     "Encrypted",  "CRC"};
    const int Widths[] = {200, 100, 100, 80, 70, 160, 100, 80, 80, 80};
    QCOMPARE(W.Form.FileList().columnCount(), 10);
    for (int Column = 0; Column < 10; ++Column) {
      QCOMPARE(W.Form.FileList().headerData(Column, Qt::Horizontal).toString(), QLatin1String(Headings[Column]));
      QCOMPARE(List->columnWidth(Column), Widths[Column]);
    }
    QCOMPARE(List->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(List->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(List->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!List->isSortingEnabled());
    QVERIFY(List->showGrid());
  }

  void AnchoredControlsFollowTheWindow() {
    Window W;
    auto* Memo = W.Control<QWidget>("Memo3");
    auto* Folder = W.Edit(17);
    auto* ExtractSelected = W.Control<QWidget>("Button3");
    auto* List = W.Control<QWidget>("ListView");
    auto* Edit1 = W.Edit(1);
    auto* Pages = W.Control<QTabWidget>("PageControl1");
    Pages->setCurrentIndex(1);  // each page takes its size when it first shows
    Pages->setCurrentIndex(0);
    const QRect MemoBefore = Memo->geometry(), FolderBefore = Folder->geometry();
    const QRect ButtonBefore = ExtractSelected->geometry(), ListBefore = List->geometry();
    const QRect Edit1Before = Edit1->geometry();
    W.Form.resize(982, 655);
    Pages->setCurrentIndex(1);
    Pages->setCurrentIndex(0);
    QCOMPARE(Memo->geometry(), MemoBefore.adjusted(0, 0, 200, 100));
    QCOMPARE(Folder->geometry(), FolderBefore.adjusted(0, 100, 200, 100));
    QCOMPARE(ExtractSelected->geometry(), ButtonBefore.translated(200, 100));
    QCOMPARE(List->geometry(), ListBefore.adjusted(0, 0, 200, 100));
    QCOMPARE(Edit1->geometry(), Edit1Before);
    QCOMPARE(W.Control<QWidget>("PageControl1")->geometry(), QRect(0, 0, 982, 655));
  }

  void PanelIsCentredWhenBusy_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QSize>("ClientSize");
    QTest::addColumn<QPoint>("PanelAt");
    QTest::addColumn<QPoint>("AfterGrowing");  // by 100 x 41
    QTest::newRow("laid-out size") << QSize(782, 555) << QPoint(226, 211) << QPoint(276, 231);
    QTest::newRow("one wider") << QSize(783, 555) << QPoint(226, 211) << QPoint(276, 231);
    // Truncation toward zero: -13 / 2 is -6, not -7.
    QTest::newRow("narrower than the panel") << QSize(300, 120) << QPoint(-15, -6) << QPoint(35, 14);
  }
  void PanelIsCentredWhenBusy() {
    QFETCH(QSize, ClientSize);
    QFETCH(QPoint, PanelAt);
    QFETCH(QPoint, AfterGrowing);
    Window W;
    W.Form.resize(ClientSize);
    QCOMPARE(W.Panel()->pos(), QPoint(203, 188));  // hidden: resizing does not move it
    W.Form.EnterBusyState();
    QCOMPARE(W.Panel()->pos(), PanelAt);
    W.Form.resize(ClientSize + QSize(100, 41));  // shown: it follows
    QCOMPARE(W.Panel()->pos(), AfterGrowing);
  }

  void BusyStateAndCloseGuard() {
    Window W;
    QVERIFY(W.CloseGranted());
    W.Form.EnterBusyState();
    for (const char* Name : BusyControls) QVERIFY2(!W.Control<QWidget>(Name)->isEnabled(), Name);
    QVERIFY(W.Control<QWidget>("Button5")->isEnabled());
    QVERIFY(!W.Panel()->isHidden());
    QVERIFY(!W.CloseGranted());
    QVERIFY(W.Dialogs->Messages.empty());

    W.Click("Button5");  // no extraction runs: Abort has nothing to stop
    QVERIFY(!W.Panel()->isHidden());
    QVERIFY(!W.Form.Archive().Aborted());

    W.Form.LeaveBusyState();
    for (const char* Name : BusyControls) QVERIFY(W.Control<QWidget>(Name)->isEnabled());
    QVERIFY(W.Panel()->isHidden());
  }

  void CommandsDoNothingBeforeAnOpen() {
    Window W;
    W.Edit(17)->setText(QStringLiteral("  /somewhere  "));
    for (const char* Button : {"Button2", "Button3", "Button4"}) W.Click(Button);
    QVERIFY(W.Dialogs->Messages.empty());
    QVERIFY(W.Dialogs->FolderRequests.empty());
    QCOMPARE(W.Edit(17)->text(), QStringLiteral("  /somewhere  "));
  }

  void ProgressMovesBothBars_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<qint64>("Total");
    QTest::addColumn<qint64>("Done");
    QTest::addColumn<int>("Position");
    QTest::newRow("1 of 8") << qint64(8) << qint64(1) << 12;
    QTest::newRow("3 of 8") << qint64(8) << qint64(3) << 38;
    QTest::newRow("8 of 8") << qint64(8) << qint64(8) << 100;
    QTest::newRow("empty") << qint64(0) << qint64(0) << 0;
  }
  void ProgressMovesBothBars() {
    QFETCH(qint64, Total);
    QFETCH(qint64, Done);
    QFETCH(int, Position);
    Window W;
    component::TRAR& Archive = W.Form.Archive();
    // A burst of reports: every one sets the panel's values, whether or not it is drawn at once.
    for (int Report = 0; Report < 3; ++Report)
      Archive.OnProgress(&Archive, L"dir/\u00fcber.txt", 1000, 500, 10, 10);
    Archive.OnProgress(&Archive, L"dir/b.txt", Total * 2, Done * 2, Total, Done);
    QCOMPARE(W.Control<QProgressBar>("SingleBar")->value(), Position);
    QCOMPARE(W.Control<QProgressBar>("OverallBar")->value(), Position);
    QCOMPARE(W.Control<QLabel>("fileLabel")->text(), QStringLiteral("dir/b.txt"));
  }

  void PasswordPrompt_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<std::optional<QString>>("Answer");
    QTest::addColumn<QString>("Password");
    QTest::addColumn<bool>("Cancel");
    QTest::newRow("answered") << std::optional<QString>(QStringLiteral("p\u00e4ss word")) << QStringLiteral("p\u00e4ss word")
                              << false;
    QTest::newRow("answered empty") << std::optional<QString>(QString()) << QString() << false;
    QTest::newRow("cancelled") << std::optional<QString>() << QString() << true;
  }
  void PasswordPrompt() {
    QFETCH(std::optional<QString>, Answer);
    QFETCH(QString, Password);
    QFETCH(bool, Cancel);
    Window W;
    W.Dialogs->TextAnswers.push_back(Answer);
    component::TRAR& Archive = W.Form.Archive();
    std::string NewPassword = "stale";
    bool Cancelled = !Cancel;
    Archive.OnPasswordRequired(&Archive, true, L"docs/secret.txt", NewPassword, Cancelled);
    QCOMPARE(QString::fromStdString(NewPassword), Password);
    QCOMPARE(Cancelled, Cancel);
    QCOMPARE(W.Dialogs->TextRequests.size(), size_t(1));
    const AskedText& Asked = W.Dialogs->TextRequests.front();
    QCOMPARE(Asked.Caption, QStringLiteral("Password required for secret.txt"));
    QCOMPARE(Asked.Prompt, QStringLiteral("secret.txt"));
    QVERIFY(Asked.InitialText.isEmpty());
    QVERIFY(Asked.Masked);
  }

  void NextVolumePrompt() {
    Window W;
    component::TRAR& Archive = W.Form.Archive();
    const std::string Required = "/data/set.part2.rar";
    W.Dialogs->TextAnswers = {QStringLiteral("/mnt/usb/set.part2.rar"), std::nullopt};
    for (const bool Answered : {true, false}) {
      std::string NewName = "stale";
      bool Cancel = Answered;
      Archive.OnNextVolumeRequired(&Archive, Required, NewName, Cancel);
      QCOMPARE(NewName, Answered ? std::string("/mnt/usb/set.part2.rar") : Required);
      QCOMPARE(Cancel, !Answered);
    }
    for (const AskedText& Asked : W.Dialogs->TextRequests) {
      QCOMPARE(Asked.Caption, QStringLiteral("Next volume"));
      QCOMPARE(Asked.Prompt, QString::fromStdString(Required));
      QCOMPARE(Asked.InitialText, QString::fromStdString(Required));
      QVERIFY(!Asked.Masked);
    }
  }

  void ReplaceAlwaysOverwrites() {
    Window W;
    component::TRAR& Archive = W.Form.Archive();
    for (component::TRARReplaceAction Preset : {component::rrSkip, component::rrCancel}) {
      component::TRARReplaceAction Action = Preset;
      Archive.OnReplace(&Archive, component::TRARReplaceData{}, component::TRARReplaceData{}, Action);
      QCOMPARE(Action, component::rrOverwrite);
    }
    QVERIFY(W.Dialogs->Messages.empty());
  }

  void ListRowsCarryEveryText() {
    Window W;
    component::TRAR& Archive = W.Form.Archive();
    component::TRARFileItem Item;
    Item.FileName = "?";
    Item.FileNameW = L"sub/\u00fc\u0235\u0129/\u65e5\u672c.txt";
    Item.PackedSize = 1536;
    Item.UnpackedSize = -1;
    Item.Attributes = 32;
    Item.HostOS = "Unix";
    Item.Time = 40484.0;  // midnight
    Item.CompressionMethod = 53;
    Item.UnpackVersion = 29;
    Item.Encrypted = true;
    Item.CRC32 = "1A2B";
    Archive.OnListFile(&Archive, Item);
    Item.FileNameW = L"sub";
    Item.Attributes = 33;
    Item.CompressionMethod = 54;  // unknown: an empty text, later columns stay in place
    Item.UnpackVersion = 100;
    Item.Encrypted = false;
    Archive.OnListFile(&Archive, Item);

    const FileListModel& List = W.Form.FileList();
    QCOMPARE(List.rowCount(), 2);
    const QStringList First = {QString::fromStdWString(L"sub/\u00fc\u0235\u0129/\u65e5\u672c.txt"),
                               FormatSize(1536), QStringLiteral("Error"), QStringLiteral("A"), QStringLiteral("Unix"),
                               FormatFileTime(40484.0), QStringLiteral("best"), QStringLiteral("2.9"),
                               QStringLiteral("True"), QStringLiteral("1A2B")};
    const QStringList Second = {QStringLiteral("sub"), FormatSize(1536), QStringLiteral("Error"), QString(),
                                QStringLiteral("Unix"), FormatFileTime(40484.0), QString(), QStringLiteral("10.0"),
                                QStringLiteral("False"), QStringLiteral("1A2B")};
    for (int Column = 0; Column < 10; ++Column) {
      QCOMPARE(List.data(List.index(0, Column)).toString(), First[Column]);
      QCOMPARE(List.data(List.index(1, Column)).toString(), Second[Column]);
    }
  }

  void OpenCancelledChangesNothing() {
    Window W;
    W.Edit(17)->setText(QStringLiteral("kept"));
    W.Click("Button1");
    QCOMPARE(W.Dialogs->FileFilters.size(), size_t(1));
    QCOMPARE(W.Dialogs->FileFilters.front(),
             QStringList({QStringLiteral("rar archives (*.rar)"), QStringLiteral("sfx rar archives (*.exe)"),
                          QStringLiteral("all files (*)")}));
    QCOMPARE(W.Edit(17)->text(), QStringLiteral("kept"));
    QVERIFY(W.Dialogs->Messages.empty());
  }

  void OpenWithoutAnEngineFails() {
    Window W;
    W.Form.Archive().DllName = "/nonexistent/libunrar.so";
    W.Open(QStringLiteral("/nonexistent/archive.rar"));
    QCOMPARE(W.Dialogs->Messages.size(), size_t(1));
    QCOMPARE(W.Dialogs->Messages[0].Text, QStringLiteral("Error opening file."));
    QCOMPARE(W.Dialogs->Messages[0].Caption, QStringLiteral("Error"));
    QCOMPARE(W.Dialogs->Messages[0].Icon, MessageIcon::Error);
    QCOMPARE(W.Dialogs->Messages[0].Buttons, MessageButtons::Ok);
    QVERIFY2(W.Dialogs->Messages[0].Details.contains(QLatin1String("could not be loaded")),
             qPrintable(W.Dialogs->Messages[0].Details));
    QVERIFY(W.Edit(17)->text().isEmpty());
  }

  // ---- With the real engine ----

  void OpenFillsEveryFieldAndRow() {
    REQUIRE_CORPUS();
    Window W;
    const QString Path = CorpusFile("rar3-comment-plain.rar");
    W.Open(Path);
    QVERIFY2(W.Dialogs->Messages.empty(), qPrintable(W.Dialogs->MessageTexts().join(QLatin1Char('|'))));
    const component::TRARArchiveInformation& Info = W.Form.Archive().ArchiveInformation();
    QCOMPARE(W.Edit(0)->text(), Path);
    QCOMPARE(W.Edit(1)->text(), QStringLiteral("2"));
    QCOMPARE(W.Edit(2)->text(), QStringLiteral("16 Byte"));
    QCOMPARE(W.Edit(3)->text(), QStringLiteral("0 Byte"));
    QCOMPARE(W.Edit(4)->text(), QString::fromStdString(Info.HostOS()));
    QCOMPARE(W.Edit(5)->text(), QStringLiteral("%1.%2").arg(Info.ArchiverMajorVersion()).arg(Info.ArchiverMinorVersion()));
    QCOMPARE(W.Edit(6)->text(), FormatSize(Info.DictionarySize()));
    for (int Flag : {7, 8, 9, 10, 11, 12, 13, 14}) QCOMPARE(W.Edit(Flag)->text(), QStringLiteral("False"));
    QCOMPARE(W.Edit(15)->text(), BoolToText(Info.FileComment()));
    QCOMPARE(W.Edit(16)->text(), QStringLiteral("True"));
    QCOMPARE(W.Control<QPlainTextEdit>("Memo3")->toPlainText(), QStringLiteral("RARcomment\n"));
    QCOMPARE(W.Edit(17)->text(), CorpusFile("rar3-comment-plain/"));

    QCOMPARE(W.Captions(), QStringList({QStringLiteral("file1.txt"), QStringLiteral("file2.txt")}));
    const FileListModel& List = W.Form.FileList();
    QCOMPARE(List.data(List.index(0, 1)).toString(), QStringLiteral("8 Byte"));
    QCOMPARE(List.data(List.index(0, 2)).toString(), QStringLiteral("0 Byte"));
    QCOMPARE(List.data(List.index(0, 6)).toString(), QStringLiteral("normal"));
    QCOMPARE(List.data(List.index(0, 7)).toString(), QStringLiteral("2.9"));
    QCOMPARE(List.data(List.index(0, 8)).toString(), QStringLiteral("False"));
    QCOMPARE(List.data(List.index(0, 9)).toString(), QStringLiteral("0"));
    QVERIFY(!List.data(List.index(0, 5)).toString().isEmpty());
  }

  void SecondOpenReplacesTheFirst() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-comment-plain.rar"));
    W.Form.Archive().OnProgress(&W.Form.Archive(), L"left over", 8, 4, 8, 4);
    W.Open(CorpusFile("rar5-subdirs.rar"));
    QVERIFY(W.Dialogs->Messages.empty());
    QCOMPARE(W.Edit(0)->text(), CorpusFile("rar5-subdirs.rar"));
    QVERIFY(W.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    QCOMPARE(W.Edit(16)->text(), QStringLiteral("False"));
    QVERIFY(!W.Captions().contains(QStringLiteral("file1.txt")));
    QVERIFY(W.Captions().contains(QStringLiteral("sub/dir1/file1.txt")));
    QVERIFY(W.Captions().contains(QString::fromUtf8("sub/\u00fc\u0235\u0129\u00f6\u1e0b\u00e8/file.txt")));
    QVERIFY(W.Control<QLabel>("fileLabel")->text().isEmpty());
    QCOMPARE(W.Control<QProgressBar>("SingleBar")->value(), 0);
    QCOMPARE(W.Control<QProgressBar>("OverallBar")->value(), 0);
  }

  void FailedOpenKeepsOnlyTheFileName() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-comment-plain.rar"));
    QTemporaryDir Scratch;
    const QString NotAnArchive = Scratch.filePath(QStringLiteral("plain.txt"));
    QFile Text(NotAnArchive);
    QVERIFY(Text.open(QIODevice::WriteOnly));
    Text.write("not an archive at all");
    Text.close();
    const std::pair<QString, QString> Cases[] = {{NotAnArchive, QStringLiteral("plain.txt: not a RAR archive")},
                                                 {Scratch.filePath(QStringLiteral("missing.rar")),
                                                  QStringLiteral("missing.rar: cannot open the file")}};
    for (const auto& [Bad, Why] : Cases) {
      W.Dialogs->Messages.clear();
      W.Open(Bad);
      QCOMPARE(W.Dialogs->MessageTexts(), QStringList(QStringLiteral("Error opening file.")));
      QCOMPARE(W.Dialogs->Messages[0].Details, Why);
      QCOMPARE(W.Edit(0)->text(), CorpusFile("rar3-comment-plain.rar"));
      for (int Number = 1; Number <= 17; ++Number) QVERIFY(W.Edit(Number)->text().isEmpty());
      QVERIFY(W.Control<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    }
  }

  // Which questions each Extract command asks, and how the answers end it.
  void ExtractQuestionsAndAnswers_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("Selected");
    QTest::addColumn<bool>("FolderHasFile");
    QTest::addColumn<QList<int>>("Answers");  // MessageAnswer values, in order
    QTest::addColumn<QStringList>("Captions");
    QTest::addColumn<bool>("Extracted");
    const int Yes = int(MessageAnswer::Yes), No = int(MessageAnswer::No), Cancel = int(MessageAnswer::Cancel);
    const QStringList ConfirmDone = {QStringLiteral("Confirm"), QStringLiteral("Information")};
    const QStringList AllThree = {QStringLiteral("Overwrite"), QStringLiteral("Confirm"), QStringLiteral("Information")};
    QTest::newRow("all, new folder, yes") << false << false << QList<int>{Yes} << ConfirmDone << true;
    QTest::newRow("all, new folder, no") << false << false << QList<int>{No} << QStringList{QStringLiteral("Confirm")}
                                         << false;
    QTest::newRow("all, full folder, yes yes") << false << true << QList<int>{Yes, Yes} << AllThree << true;
    QTest::newRow("all, full folder, cancel") << false << true << QList<int>{Cancel}
                                              << QStringList{QStringLiteral("Overwrite")} << false;
    QTest::newRow("all, full folder, yes cancel") << false << true << QList<int>{Yes, Cancel}
                                                  << QStringList{QStringLiteral("Overwrite"), QStringLiteral("Confirm")}
                                                  << false;
    QTest::newRow("selected, new folder, yes") << true << false << QList<int>{Yes} << ConfirmDone << true;
    QTest::newRow("selected, full folder, no") << true << true << QList<int>{No}
                                               << QStringList{QStringLiteral("Overwrite")} << false;
  }
  void ExtractQuestionsAndAnswers() {
    QFETCH(bool, Selected);
    QFETCH(bool, FolderHasFile);
    QFETCH(QList<int>, Answers);
    QFETCH(QStringList, Captions);
    QFETCH(bool, Extracted);
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-subdirs.rar"));
    QVERIFY(W.Form.FileList().rowCount() > 1);
    QTemporaryDir Scratch;
    const QString Out = Scratch.filePath(QStringLiteral("out"));
    if (FolderHasFile) {
      QVERIFY(QDir().mkpath(Out));
      QFile(Out + QStringLiteral("/.keep")).open(QIODevice::WriteOnly);
    }
    int FileRow = 0;
    while (W.Form.FileList().RowTexts(FileRow)[3] == QStringLiteral("D")) ++FileRow;
    if (Selected) W.SelectRow(FileRow);
    W.Edit(17)->setText(QStringLiteral(" \t") + Out + QStringLiteral("  "));
    for (int Answer : Answers) W.Dialogs->MessageAnswers.push_back(MessageAnswer(Answer));
    W.Click(Selected ? "Button3" : "Button2");

    QCOMPARE(W.Edit(17)->text(), Out);  // trimmed whatever the answers
    QStringList Shown;
    for (const ShownMessage& Message : W.Dialogs->Messages) Shown << Message.Caption;
    QCOMPARE(Shown, Captions);
    const ShownMessage& First = W.Dialogs->Messages.front();
    if (FolderHasFile) {
      QCOMPARE(First.Text, QStringLiteral("The folder \"") + Out + QStringLiteral("\" is not empty, do you sure to overwrite?"));
      QCOMPARE(First.Buttons, MessageButtons::YesNoCancel);
      QCOMPARE(First.Icon, MessageIcon::Question);
    }
    if (Captions.size() > 1 || !FolderHasFile) {
      const ShownMessage& Confirm = W.Dialogs->Messages[FolderHasFile ? 1 : 0];
      QCOMPARE(Confirm.Text, Selected ? QStringLiteral("Do you sure to extarct selected files?")
                                      : QStringLiteral("Do you sure to extarct all files?"));
      QCOMPARE(Confirm.Buttons, MessageButtons::YesNoCancel);
    }
    const QStringList Written = FilesBelow(Out);
    if (!Extracted) {
      QVERIFY(W.Dialogs->OpenedFolders.empty());
      QCOMPARE(Written, FolderHasFile ? QStringList{QStringLiteral(".keep")} : QStringList());
      return;
    }
    QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Done"));
    QCOMPARE(W.Dialogs->OpenedFolders, QStringList{Out});
    if (Selected)
      QCOMPARE(Written, QStringList{W.Form.FileList().Caption(FileRow)});
    else
      QVERIFY(Written.size() > 1);
    for (const char* Name : BusyControls) QVERIFY(W.Control<QWidget>(Name)->isEnabled());
    QVERIFY(W.Panel()->isHidden());
  }

  void ExtractSelectedNeedsASelection() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-comment-plain.rar"));
    W.Click("Button3");
    QCOMPARE(W.Dialogs->Messages.size(), size_t(1));
    QCOMPARE(W.Dialogs->Messages[0].Text, QStringLiteral("Please select some files."));
    QCOMPARE(W.Dialogs->Messages[0].Caption, QStringLiteral("Information"));
    QCOMPARE(W.Dialogs->Messages[0].Icon, MessageIcon::Information);
  }

  void BrowseOffersTheFolderWhenItExists() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-comment-plain.rar"));
    QTemporaryDir Scratch;
    W.Edit(17)->setText(QStringLiteral(" no such folder "));
    W.Click("Button4");  // cancelled: the field stays, untrimmed
    QCOMPARE(W.Edit(17)->text(), QStringLiteral(" no such folder "));
    W.Edit(17)->setText(Scratch.path());
    W.Dialogs->FolderAnswers.push_back(QStringLiteral("/chosen"));
    W.Click("Button4");
    QCOMPARE(W.Edit(17)->text(), QStringLiteral("/chosen"));
    QCOMPARE(W.Dialogs->FolderRequests.size(), size_t(2));
    QCOMPARE(W.Dialogs->FolderRequests[0], std::make_pair(QStringLiteral("Select a directory"), QString()));
    QCOMPARE(W.Dialogs->FolderRequests[1], std::make_pair(QStringLiteral("Select a directory"), Scratch.path()));
  }

  // Abort clicked while the extraction runs: the panel goes at once and the command reports failure,
  // Extract Selected included, whatever Extract returned.
  void AbortEndsWithTheCommandsError_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("Selected");
    QTest::addColumn<bool>("Queued");  // a click waiting in the queue, reached by the progress display
    QTest::addColumn<QString>("Error");
    QTest::newRow("all") << false << false << QStringLiteral("Error extracting files.");
    QTest::newRow("selected") << true << false << QStringLiteral("Error extracting file.");
    QTest::newRow("all, queued click") << false << true << QStringLiteral("Error extracting files.");
  }
  void AbortEndsWithTheCommandsError() {
    QFETCH(bool, Selected);
    QFETCH(bool, Queued);
    QFETCH(QString, Error);
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-subdirs.rar"));
    for (int Row = 0; Row < W.Form.FileList().rowCount(); ++Row) W.SelectRow(Row);
    QTemporaryDir Scratch;
    W.Edit(17)->setText(Scratch.filePath(QStringLiteral("out")));
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    bool PanelHiddenAtAbort = false;
    component::TRAR& Archive = W.Form.Archive();
    const auto AbortOnce = [&] {
      if (Archive.Aborted()) return;
      QVERIFY(!W.Panel()->isHidden());
      QVERIFY(!W.CloseGranted());
      W.Click("Button5");
      PanelHiddenAtAbort = W.Panel()->isHidden();
    };
    bool ExtractReturned = false;
    if (Queued) {
      QTimer::singleShot(0, &W.Form, [&] {
        QVERIFY(!ExtractReturned);
        AbortOnce();
      });
      W.Click(Selected ? "Button3" : "Button2");
      ExtractReturned = true;
      QVERIFY(PanelHiddenAtAbort);
      QCOMPARE(W.Dialogs->Messages.back().Text, Error);
      QVERIFY(W.Dialogs->OpenedFolders.empty());
      return;
    }
    const component::TOnRARFileProcessed Processed = Archive.OnFileProcessed;
    Archive.OnFileProcessed = [&](component::TRAR* Sender, const std::wstring& Name, component::TRAROperation Operation,
                                  int32_t Result) {
      Processed(Sender, Name, Operation, Result);
      AbortOnce();
    };
    const component::TOnRARProcess Progress = Archive.OnProgress;
    Archive.OnProgress = [&](component::TRAR* Sender, const std::wstring& Name, int64_t A, int64_t B, int64_t C,
                             int64_t D) {
      Progress(Sender, Name, A, B, C, D);
      AbortOnce();
    };
    W.Click(Selected ? "Button3" : "Button2");
    QVERIFY(PanelHiddenAtAbort);
    QCOMPARE(W.Dialogs->Messages.back().Text, Error);
    QCOMPARE(W.Dialogs->Messages.back().Icon, MessageIcon::Error);
    QVERIFY2(W.Dialogs->Messages.back().Details.endsWith(QLatin1String("Aborted by the user.")),
             qPrintable(W.Dialogs->Messages.back().Details));
    QVERIFY(W.Dialogs->OpenedFolders.empty());
    for (const char* Name : BusyControls) QVERIFY(W.Control<QWidget>(Name)->isEnabled());
  }

  void PasswordAnsweredAndCancelledOnRealArchives_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("Archive");
    QTest::addColumn<std::optional<QString>>("Answer");
    QTest::addColumn<QString>("Outcome");
    for (const char* Name : {"rar5-psw.rar", "rar3-comment-psw.rar"}) {
      QTest::addRow("%s answered", Name) << QString::fromLatin1(Name) << std::optional<QString>(QStringLiteral("password"))
                                         << QStringLiteral("Done");
      QTest::addRow("%s cancelled", Name) << QString::fromLatin1(Name) << std::optional<QString>()
                                          << QStringLiteral("Error extracting files.");
    }
  }
  void PasswordAnsweredAndCancelledOnRealArchives() {
    QFETCH(QString, Archive);
    QFETCH(std::optional<QString>, Answer);
    QFETCH(QString, Outcome);
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile(Archive.toLatin1().constData()));
    QVERIFY(W.Dialogs->Messages.empty());
    QTemporaryDir Scratch;
    W.Edit(17)->setText(Scratch.filePath(QStringLiteral("out")));
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    for (int Asked = 0; Asked < 4; ++Asked) W.Dialogs->TextAnswers.push_back(Answer);
    W.Click("Button2");
    QCOMPARE(W.Dialogs->Messages.back().Text, Outcome);
    QVERIFY(!W.Dialogs->TextRequests.empty());
    const AskedText& Asked = W.Dialogs->TextRequests.front();
    QVERIFY2(Asked.Caption.startsWith(QStringLiteral("Password required for ")), qPrintable(Asked.Caption));
    QVERIFY(Asked.Masked);
    if (Answer) QVERIFY(FilesBelow(Scratch.filePath(QStringLiteral("out"))).size() >= 2);
  }

  // A volume set whose last part is missing. With the window's options a walk that meets the gap
  // stops without asking; with AutoNextVolumeOnList cleared the window's prompt names the missing part
  // and its answer is followed.
  void NextVolumeOnAnIncompleteSet_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("AskDuringWalk");
    QTest::addColumn<bool>("Answered");
    QTest::newRow("window's options: no question") << false << false;
    QTest::newRow("asked and answered with the part's new place") << true << true;
    QTest::newRow("asked and cancelled") << true << false;
  }
  void NextVolumeOnAnIncompleteSet() {
    QFETCH(bool, AskDuringWalk);
    QFETCH(bool, Answered);
    REQUIRE_CORPUS();
    QTemporaryDir Set, Elsewhere;
    for (const char* Part : {"rar3-vols.part1.rar", "rar3-vols.part2.rar"})
      QVERIFY(QFile::copy(CorpusFile(Part), Set.filePath(QLatin1String(Part))));
    const QString Moved = Elsewhere.filePath(QStringLiteral("rar3-vols.part3.rar"));
    QVERIFY(QFile::copy(CorpusFile("rar3-vols.part3.rar"), Moved));
    const QString First = Set.filePath(QStringLiteral("rar3-vols.part1.rar"));
    const QString Missing = Set.filePath(QStringLiteral("rar3-vols.part3.rar"));

    Window W;
    W.Form.Archive().AutoNextVolumeOnList = !AskDuringWalk;
    if (Answered) W.Dialogs->TextAnswers = {Moved, Moved, Moved};
    W.Open(First);
    if (!AskDuringWalk) {
      QVERIFY(W.Dialogs->TextRequests.empty());
      QVERIFY(W.Edit(0)->text().isEmpty());
      // The one message is the open's error, and only when the scan had not yet seen a split file.
      const bool Split = W.Form.Archive().ArchiveInformation().MultiVolume();
      QCOMPARE(W.Dialogs->MessageTexts(), Split ? QStringList() : QStringList(QStringLiteral("Error opening file.")));
      return;
    }
    QVERIFY(!W.Dialogs->TextRequests.empty());
    const AskedText& Asked = W.Dialogs->TextRequests.front();
    QCOMPARE(Asked.Caption, QStringLiteral("Next volume"));
    QCOMPARE(Asked.Prompt, Missing);
    QCOMPARE(Asked.InitialText, Missing);
    QVERIFY(!Asked.Masked);
    if (!Answered) {
      QVERIFY(W.Edit(0)->text().isEmpty());
      return;
    }
    QVERIFY2(W.Dialogs->Messages.empty(), qPrintable(W.Dialogs->MessageTexts().join(QLatin1Char('|'))));
    QCOMPARE(W.Edit(0)->text(), First);
    QCOMPARE(W.Edit(11)->text(), QStringLiteral("True"));
    QCOMPARE(W.Captions(), QStringList({QStringLiteral("vols/bigfile.txt"), QStringLiteral("vols/smallfile.txt")}));
  }

  // A part that goes missing between the open and the extraction. With the window's own options the
  // extraction stops there without a question and ends in the command's error; with
  // AutoNextVolumeOnList cleared the prompt names the part and its answer is followed.
  void NextVolumeDuringExtraction_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<bool>("AskDuringWalk");
    QTest::addColumn<bool>("Answered");
    QTest::newRow("window's options: stops without a question") << false << false;
    QTest::newRow("asked and answered with the part's new place") << true << true;
    QTest::newRow("asked and cancelled") << true << false;
  }
  void NextVolumeDuringExtraction() {
    QFETCH(bool, AskDuringWalk);
    QFETCH(bool, Answered);
    REQUIRE_CORPUS();
    QTemporaryDir Set, Elsewhere, Scratch;
    for (const char* Part : {"rar3-vols.part1.rar", "rar3-vols.part2.rar", "rar3-vols.part3.rar"})
      QVERIFY(QFile::copy(CorpusFile(Part), Set.filePath(QLatin1String(Part))));
    const QString First = Set.filePath(QStringLiteral("rar3-vols.part1.rar"));
    const QString Missing = Set.filePath(QStringLiteral("rar3-vols.part3.rar"));
    const QString Moved = Elsewhere.filePath(QStringLiteral("rar3-vols.part3.rar"));

    Window W;
    W.Open(First);
    QCOMPARE(W.Edit(0)->text(), First);
    QVERIFY(QFile::rename(Missing, Moved));
    W.Form.Archive().AutoNextVolumeOnList = !AskDuringWalk;
    const QString Out = Scratch.filePath(QStringLiteral("out"));
    W.Edit(17)->setText(Out);
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    if (Answered)
      W.Dialogs->TextAnswers = {Moved, Moved, Moved};
    else
      W.Dialogs->TextAnswers = {std::nullopt};
    W.Click("Button2");

    if (!AskDuringWalk) {
      QVERIFY(W.Dialogs->TextRequests.empty());
      QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Error extracting files."));
      QVERIFY2(W.Dialogs->Messages.back().Details.contains(QLatin1String("vols/bigfile.txt: missing volume")),
               qPrintable(W.Dialogs->Messages.back().Details));
      QVERIFY(W.Dialogs->OpenedFolders.empty());
      return;
    }
    QVERIFY(!W.Dialogs->TextRequests.empty());
    QCOMPARE(W.Dialogs->TextRequests.front().Caption, QStringLiteral("Next volume"));
    QCOMPARE(W.Dialogs->TextRequests.front().Prompt, Missing);
    if (Answered) {
      QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Done"));
      QCOMPARE(FilesBelow(Out), QStringList({QStringLiteral("vols/bigfile.txt"), QStringLiteral("vols/smallfile.txt")}));
    } else {
      QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Error extracting files."));
      QVERIFY(W.Dialogs->OpenedFolders.empty());
    }
  }

  // ---- Density, drops, the end of a command ----

  // The layout's numbers are pixels at 120 per inch; the window, its font and its controls follow the
  // screen's density. This runs at the density the test's screen has.
  void ScalesWithTheScreensDensity() {
    Window W;
    const struct {
      int Dpi;
      QSize Client;
      int FontPixels;
      QRect Edit0;
    } Densities[] = {{96, QSize(626, 444), 11, QRect(97, 7, 288, 20)},
                     {120, QSize(782, 555), 14, QRect(121, 9, 360, 25)},
                     {144, QSize(938, 666), 17, QRect(145, 11, 432, 30)}};
    const int Dpi = W.Form.logicalDpiY();
    for (const auto& Density : Densities) {
      if (Density.Dpi != Dpi) continue;
      QCOMPARE(W.Form.size(), Density.Client);
      QCOMPARE(W.Form.font().pixelSize(), Density.FontPixels);
      QCOMPARE(W.Edit(0)->geometry(), Density.Edit0);
      return;
    }
    QFAIL(qPrintable(QStringLiteral("no expectation for a screen of %1 dpi").arg(Dpi)));
  }

  // With the face the layout was drawn for, every caption, heading and button text fits its control:
  // nothing is clipped and no font is shrunk to make it fit.
  void CaptionsFitTheirControls() {
    Window W;
    if (QFontInfo(W.Form.font()).family() != QLatin1String("Tahoma"))
      QSKIP("Tahoma is not installed (Debian: fonts-wine); the fallback face may run wider");
    auto* Pages = W.Control<QTabWidget>("PageControl1");
    Pages->setCurrentIndex(1);
    Pages->setCurrentIndex(0);
    QStringList Clipped;
    for (QLabel* Label : W.Form.findChildren<QLabel*>()) {
      QCOMPARE(Label->font().pixelSize(), W.Form.font().pixelSize());
      if (Label->fontMetrics().horizontalAdvance(Label->text()) > Label->contentsRect().width())
        Clipped << Label->text();
    }
    for (QPushButton* Button : W.Form.findChildren<QPushButton*>()) {
      QCOMPARE(Button->font().pixelSize(), W.Form.font().pixelSize());
      const int Frame = Button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, Button);
      if (Button->fontMetrics().horizontalAdvance(Button->text()) + 2 * Frame > Button->width())
        Clipped << Button->text();
    }
    auto* List = W.Control<QTableView>("ListView");
    const int Margin = List->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, List->horizontalHeader());
    for (int Column = 0; Column < FileListModel::ColumnCount; ++Column) {
      const QString Heading = W.Form.FileList().headerData(Column, Qt::Horizontal).toString();
      if (List->horizontalHeader()->fontMetrics().horizontalAdvance(Heading) + 2 * Margin > List->columnWidth(Column))
        Clipped << Heading;
    }
    // The widest texts the list shows in its narrow columns.
    const QString Widest[][2] = {{QStringLiteral("1023.99 KB"), QStringLiteral("Compressed")},
                                 {QStringLiteral("FFFFFFFF"), QStringLiteral("CRC")},
                                 {FormatFileTime(43829.999, QLocale::system()), QStringLiteral("Date")}};
    for (const auto& [Text, Heading] : Widest) {
      for (int Column = 0; Column < FileListModel::ColumnCount; ++Column) {
        if (W.Form.FileList().headerData(Column, Qt::Horizontal).toString() != Heading) continue;
        if (List->fontMetrics().horizontalAdvance(Text) + 2 * Margin > List->columnWidth(Column)) Clipped << Text;
      }
    }
    QVERIFY2(Clipped.isEmpty(), qPrintable(Clipped.join(QLatin1String(" | "))));
  }

  // A file dropped on the window, or on the output folder field that takes text drops itself, opens as
  // the Open command would open it; a drop carrying no single local file is refused.
  void DroppedFileOpens_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("Target");
    QTest::addColumn<QList<QUrl>>("Urls");
    QTest::addColumn<bool>("Opens");
    const QUrl Archive = QUrl::fromLocalFile(CorpusFile("rar3-comment-plain.rar"));
    QTest::newRow("on the window") << QStringLiteral("MainForm") << QList<QUrl>{Archive} << true;
    QTest::newRow("on the output folder field") << QStringLiteral("Edit17") << QList<QUrl>{Archive} << true;
    QTest::newRow("two files") << QStringLiteral("MainForm") << QList<QUrl>{Archive, Archive} << false;
    QTest::newRow("a web address") << QStringLiteral("MainForm")
                                   << QList<QUrl>{QUrl(QStringLiteral("https://orvelle.org/a.rar"))} << false;
  }
  void DroppedFileOpens() {
    QFETCH(QString, Target);
    QFETCH(QList<QUrl>, Urls);
    QFETCH(bool, Opens);
    REQUIRE_CORPUS();
    Window W;
    QWidget* Receiver = Target == QLatin1String("MainForm") ? &W.Form : W.Control<QWidget>("Edit17");
    QMimeData Data;
    Data.setUrls(Urls);
    Data.setText(Urls.first().toString());
    QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Receiver, &Enter);
    QCOMPARE(Enter.isAccepted(), Opens);
    QDropEvent Drop(QPointF(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Receiver, &Drop);
    QCOMPARE(W.Edit(0)->text(), Opens ? QDir::cleanPath(CorpusFile("rar3-comment-plain.rar")) : QString());
    QVERIFY(W.Dialogs->Messages.empty());
    if (Opens) QVERIFY(W.Form.FileList().rowCount() > 0);
  }

  // While an extraction runs, a dropped archive is refused: the window keeps the archive it extracts.
  void DropRefusedWhileExtracting() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-subdirs.rar"));
    QTemporaryDir Scratch;
    W.Edit(17)->setText(Scratch.filePath(QStringLiteral("out")));
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    QMimeData Data;
    Data.setUrls({QUrl::fromLocalFile(CorpusFile("rar3-comment-plain.rar"))});
    bool Refused = false, Tried = false;
    component::TRAR& Archive = W.Form.Archive();
    const component::TOnRARProcess Progress = Archive.OnProgress;
    Archive.OnProgress = [&](component::TRAR* Sender, const std::wstring& Name, int64_t A, int64_t B, int64_t C,
                             int64_t D) {
      Progress(Sender, Name, A, B, C, D);
      if (Tried) return;
      Tried = true;
      QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&W.Form, &Enter);
      QDropEvent Drop(QPointF(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&W.Form, &Drop);
      Refused = !Enter.isAccepted() && !Drop.isAccepted();
    };
    W.Click("Button2");
    QVERIFY(Tried);
    QVERIFY(Refused);
    QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Done"));
    QCOMPARE(W.Edit(0)->text(), CorpusFile("rar3-subdirs.rar"));
  }

  // Abort and a close request handled in the same pass of the progress display: the close is granted
  // once the panel is gone, but takes effect only after the command's final message; then the window
  // closes, and with the last window the program ends.
  void AbortAndCloseTogetherEndTheProgram() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-subdirs.rar"));
    QTemporaryDir Scratch;
    W.Edit(17)->setText(Scratch.filePath(QStringLiteral("out")));
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    component::TRAR& Archive = W.Form.Archive();
    bool Posted = false;
    const component::TOnRARProcess Progress = Archive.OnProgress;
    Archive.OnProgress = [&](component::TRAR* Sender, const std::wstring& Name, int64_t A, int64_t B, int64_t C,
                             int64_t D) {
      if (!Posted) {
        // Both wait in the queue and are handled one after the other by the display's message pass.
        Posted = true;
        QMetaObject::invokeMethod(W.Control<QPushButton>("Button5"), "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(&W.Form, "close", Qt::QueuedConnection);
      }
      Progress(Sender, Name, A, B, C, D);
    };
    bool VisibleWithMessage = false;
    W.Dialogs->WhileMessageShows = [&](const ShownMessage&) { VisibleWithMessage = W.Form.isVisible(); };
    W.Click("Button2");
    QVERIFY(Posted);
    QVERIFY(Archive.Aborted());
    QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Error extracting files."));
    QVERIFY(VisibleWithMessage);
    // Closed after the message: with no window left, the application's loop ends the program.
    QVERIFY(!W.Form.isVisible());
    QVERIFY(W.Form.testAttribute(Qt::WA_QuitOnClose));
    for (const QWidget* TopLevel : QApplication::topLevelWidgets()) QVERIFY(!TopLevel->isVisible());
  }

  // An Abort click that reaches the window after the last file was written has nothing left to stop:
  // the extraction is reported done and the folder opened.
  void LateAbortLeavesFinishedWorkDone() {
    REQUIRE_CORPUS();
    Window W;
    W.Open(CorpusFile("rar3-subdirs.rar"));
    const int Entries = W.Form.FileList().rowCount();
    QTemporaryDir Scratch;
    const QString Out = Scratch.filePath(QStringLiteral("out"));
    W.Edit(17)->setText(Out);
    W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
    component::TRAR& Archive = W.Form.Archive();
    int Processed = 0;
    bool Posted = false;
    const component::TOnRARFileProcessed Done = Archive.OnFileProcessed;
    Archive.OnFileProcessed = [&](component::TRAR* Sender, const std::wstring& Name, component::TRAROperation Operation,
                                  int32_t Result) {
      Done(Sender, Name, Operation, Result);
      if (++Processed < Entries) return;
      Posted = true;
      QMetaObject::invokeMethod(W.Control<QPushButton>("Button5"), "click", Qt::QueuedConnection);
    };
    W.Click("Button2");
    QCoreApplication::processEvents();  // the click arrives at the latest now
    QVERIFY(Posted);
    QVERIFY(!Archive.Aborted());
    QCOMPARE(W.Dialogs->Messages.back().Text, QStringLiteral("Done"));
    QCOMPARE(W.Dialogs->OpenedFolders, QStringList(Out));
    QVERIFY(W.Panel()->isHidden());
  }

  // Each failure's reason, file by file, goes to the message's details; the message text stays.
  void FailureDetailsSayWhy_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("Archive");
    QTest::addColumn<QString>("Password");
    QTest::addColumn<QString>("Setting");  // "damaged data", "output under a file" or nothing
    QTest::addColumn<QString>("Message");
    QTest::addColumn<QString>("Details");
    const QString Extracting = QStringLiteral("Error extracting files.");
    QTest::newRow("wrong password for the data") << QStringLiteral("rar5-psw.rar") << QStringLiteral("wrong")
                                                 << QString() << Extracting
                                                 << QStringLiteral("stest1.txt: wrong password");
    QTest::newRow("wrong password for the headers") << QStringLiteral("rar5-hpsw.rar") << QStringLiteral("wrong")
                                                    << QString() << QStringLiteral("Error opening file.")
                                                    << QStringLiteral("rar5-hpsw.rar: wrong password");
    QTest::newRow("damaged data") << QStringLiteral("rar5-subdirs.rar") << QString() << QStringLiteral("damaged data")
                                  << Extracting << QStringLiteral("sub/dir2/file2.txt: checksum error");
    QTest::newRow("cannot create") << QStringLiteral("rar5-subdirs.rar") << QString()
                                   << QStringLiteral("output under a file") << Extracting
                                   << QStringLiteral("sub/dir2/file2.txt: cannot create");
  }
  void FailureDetailsSayWhy() {
    QFETCH(QString, Archive);
    QFETCH(QString, Password);
    QFETCH(QString, Setting);
    QFETCH(QString, Message);
    QFETCH(QString, Details);
    REQUIRE_CORPUS();
    QTemporaryDir Scratch;
    const QString Copy = Scratch.filePath(Archive);
    QVERIFY(QFile::copy(CorpusFile(Archive.toLatin1().constData()), Copy));
    if (Setting == QLatin1String("damaged data")) {
      // The stored text of sub/dir2/file2.txt, changed in place: its checksum no longer matches.
      QFile File(Copy);
      QVERIFY(File.open(QIODevice::ReadWrite));
      QByteArray Bytes = File.readAll();
      const qsizetype At = Bytes.indexOf(QByteArray("file2\n"));
      QVERIFY(At >= 0);
      Bytes[At + 4] = 'X';
      File.seek(0);
      File.write(Bytes);
    }
    Window W;
    for (int Asked = 0; Asked < 8; ++Asked) W.Dialogs->TextAnswers.push_back(Password);
    W.Open(Copy);
    if (W.Dialogs->Messages.empty()) {
      QString Out = Scratch.filePath(QStringLiteral("out"));
      if (Setting == QLatin1String("output under a file")) {
        QFile Blocker(Out);
        QVERIFY(Blocker.open(QIODevice::WriteOnly));
        Out += QStringLiteral("/inside");
      }
      W.Edit(17)->setText(Out);
      W.Dialogs->MessageAnswers = {MessageAnswer::Yes};
      W.Click("Button2");
    }
    const ShownMessage& Last = W.Dialogs->Messages.back();
    QCOMPARE(Last.Text, Message);
    QCOMPARE(Last.Caption, QStringLiteral("Error"));
    QVERIFY2(Last.Details.split(QLatin1Char('\n')).contains(Details), qPrintable(Last.Details));
    QVERIFY(!Last.Details.contains(QLatin1String("Aborted")));
  }

  // The real folder dialog takes a typed name of a folder that does not exist yet.
  void FolderDialogTakesANewName() {
    QTemporaryDir Scratch;
    const QString Typed = Scratch.filePath(QStringLiteral("not-there-yet"));
    QString Title;
    bool Answered = false;
    std::function<void()> AnswerWhenShown;
    AnswerWhenShown = [&] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) {
        QTimer::singleShot(10, AnswerWhenShown);
        return;
      }
      Title = Dialog->windowTitle();
      auto* NameField = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      NameField->setText(Typed);
      QTest::keyClick(NameField, Qt::Key_Return);
      Answered = true;
    };
    QTimer::singleShot(0, AnswerWhenShown);
    QtDialogService Real;
    const std::optional<QString> Chosen = Real.AskFolder(nullptr, QStringLiteral("Select a directory"), Scratch.path());
    QVERIFY(Answered);
    QCOMPARE(Title, QStringLiteral("Select a directory"));
    QCOMPARE(Chosen, std::optional<QString>(Typed));
  }

  // The comment of an archive whose headers are encrypted is shown once the password, asked for while
  // opening, has decrypted them.
  void CommentBehindEncryptedHeaders_data() {  // NOLINT(readability-identifier-naming)
    QTest::addColumn<QString>("Archive");
    QTest::addColumn<QString>("Comment");
    QTest::newRow("RAR5") << QStringLiteral("rar5-hpsw.rar") << QStringLiteral("RAR5 archive - hdr-password\n");
    QTest::newRow("RAR 3.x") << QStringLiteral("rar3-comment-hpsw.rar") << QStringLiteral("RARcomment\n");
  }
  void CommentBehindEncryptedHeaders() {
    QFETCH(QString, Archive);
    QFETCH(QString, Comment);
    REQUIRE_CORPUS();
    Window W;
    W.Dialogs->TextAnswers = {QStringLiteral("password")};
    W.Open(CorpusFile(Archive.toLatin1().constData()));
    QVERIFY2(W.Dialogs->Messages.empty(), qPrintable(W.Dialogs->MessageTexts().join(QLatin1Char('|'))));
    QCOMPARE(W.Dialogs->TextRequests.size(), size_t(1));
    QCOMPARE(W.Dialogs->TextRequests[0].Caption, QStringLiteral("Password required for ") + Archive);
    QCOMPARE(W.Edit(13)->text(), QStringLiteral("True"));  // Header Encrypted
    QCOMPARE(W.Edit(16)->text(), QStringLiteral("True"));  // Archive Comment
    QCOMPARE(W.Control<QPlainTextEdit>("Memo3")->toPlainText(), Comment);
  }
};

}  // namespace orvelle::window

QTEST_MAIN(orvelle::window::MainFormTest)
#include "MainFormTest.moc"
