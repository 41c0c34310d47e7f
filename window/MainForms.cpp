#include "MainForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMimeData>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>

#include "DisplayTexts.h"
#include "FolderListing.h"

namespace orvelle::window {

namespace {

// Size of a page's client area and of the progress panel as laid out; anchored controls keep their
// distances to the anchored edges of these.
constexpr QSize PageDesignSize(774, 523);
constexpr QSize PanelDesignSize(330, 133);
constexpr QSize WindowDesignSize(782, 555);
constexpr int FontPixelHeight = 14;
constexpr int ProgressRepaintIntervalMs = 16;

constexpr int FieldWidth = 100;
constexpr int FieldHeight = 25;
constexpr int LabelHeight = 17;
constexpr int LabelGap = 6;
constexpr int ColumnLeft[3] = {121, 381, 657};
// Widths of the right-aligned labels in front of each column's fields: as wide as the gap to the
// field before them allows.
constexpr int LabelWidth[3] = {115, 148, 164};
// The layout was drawn for Tahoma; Debian's fonts-wine ships one outside fontconfig's folders.
const char* const TahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
// Details of a failure list at most this many files; an archive of thousands of broken files would
// otherwise make a box taller than any screen.
constexpr int MostFailuresListed = 200;

struct InformationField {
  const char* LabelName;
  const char* LabelText;
  int Column;
  int Top;
  bool LabelLevelWithField;
};

// Edit0 .. Edit16 in number order, with the label that names each.
constexpr InformationField InformationFields[] = {
    {"Label18", "File Name:", 0, 9, false},          {"Label1", "Total Files:", 2, 9, false},
    {"Label2", "Compressed Size:", 0, 40, false},    {"Label3", "UnCompressed Size:", 1, 40, false},
    {"Label4", "Host OS:", 2, 40, false},            {"Label5", "Version:", 0, 71, false},
    {"Label9", "Dictionary Size:", 1, 71, false},    {"Label10", "Locked:", 2, 71, false},
    {"Label11", "Signed:", 0, 102, false},           {"Label12", "Recovery:", 1, 102, false},
    {"Label13", "Solid:", 2, 102, false},            {"Label14", "Multi Volume:", 0, 133, false},
    {"Label15", "Encryption:", 1, 133, false},       {"Label16", "Header Encrypted:", 2, 133, false},
    {"Label17", "SFX:", 0, 164, false},              {"Label6", "File Comment:", 1, 164, true},
    {"Label7", "Archive Comment:", 2, 164, true},
};

constexpr int FileNameFieldWidth = 360;
constexpr int TotalFilesLabelWidth = 80;  // "Open" stands left of it on the first row

constexpr int ListColumnWidths[FileListModel::ColumnCount] = {200, 100, 100, 80, 70, 160, 100, 80, 80, 80};

const QString OpenFilters[] = {QStringLiteral("rar archives (*.rar)"), QStringLiteral("sfx rar archives (*.exe)"),
                               QStringLiteral("all files (*)")};

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, Qt::Alignment Alignment) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QLatin1String(Name));
  Label->setAlignment(Alignment | Qt::AlignVCenter);
  return Label;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* Button = new QPushButton(QLatin1String(Text), Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->setAutoDefault(false);
  return Button;
}

QProgressBar* MakeBar(QWidget* Parent, const char* Name) {
  auto* Bar = new QProgressBar(Parent);
  Bar->setObjectName(QLatin1String(Name));
  Bar->setRange(0, 100);
  Bar->setValue(0);
  Bar->setTextVisible(false);
  return Bar;
}

// Tahoma when the system has it or fonts-wine is installed, else the desktop's sans-serif face.
QFont LayoutFont(int PixelHeight) {
  static const QString Family = [] {
    const QString Tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(Tahoma)) return Tahoma;
    QString Loaded;
    for (const char* File : TahomaFiles) {
      if (!QFileInfo::exists(QLatin1String(File))) continue;
      const int Id = QFontDatabase::addApplicationFont(QLatin1String(File));
      if (Id >= 0 && Loaded.isEmpty() && !QFontDatabase::applicationFontFamilies(Id).isEmpty())
        Loaded = QFontDatabase::applicationFontFamilies(Id).first();
    }
    return Loaded;
  }();
  QFont Font = Family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(Family);
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(PixelHeight);
  return Font;
}

// The local file that a drag carries, when it carries exactly one.
QString DraggedFile(const QMimeData* Data) {
  if (Data == nullptr || !Data->hasUrls() || Data->urls().size() != 1) return QString();
  const QUrl& Url = Data->urls().first();
  return Url.isLocalFile() ? Url.toLocalFile() : QString();
}

}  // namespace

struct TMainForm::AnchoredControl {
  QWidget* Control;
  QRect DesignRect;
  Qt::Edges Edges;
};

TMainForm::TMainForm(std::unique_ptr<DialogService> DialogsToUse, QWidget* Parent)
    : QWidget(Parent), Dialogs(std::move(DialogsToUse)), RARArchive(std::make_unique<component::TRAR>()) {
  if (!Dialogs) Dialogs = std::make_unique<QtDialogService>();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QLatin1String(WindowCaption));
  // The screen the window first shows on sets the scale of the whole layout, font included.
  PixelsPerInch = logicalDpiY() > 0 ? logicalDpiY() : DesignPixelsPerInch;
  setFont(LayoutFont(Scaled(FontPixelHeight)));
  setAcceptDrops(true);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // Qt paints every widget off-screen before showing it, so the double buffering the list and the
  // bars need against flicker comes without a switch.

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabSheet1 = new QWidget();
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget();
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Information"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Archive Files"));
  BuildInformationPage();
  BuildArchiveFilesPage();
  BuildProgressPanel();
  // The output folder field takes dropped text itself; a dropped file opens the archive there too.
  Edit17->installEventFilter(this);

  RestoreFolders = true;
  RARArchive->ReadMultiVolumeToEnd = true;
  RARArchive->AutoNextVolumeOnList = true;
  RARArchive->ForceTestToEnd = true;
  ConnectArchiveEvents();
  component::SetRARMessageHook([this](const std::string& Caption, const std::string& Text) {
    Dialogs->ShowMessage(this, QString::fromStdString(Text), QString::fromStdString(Caption), MessageButtons::Ok,
                         MessageIcon::Warning);
  });

  PageControl1->setCurrentIndex(0);
  move(0, 0);
  resize(Scaled(WindowDesignSize.width()), Scaled(WindowDesignSize.height()));
  PageControl1->setFocus();
}

TMainForm::~TMainForm() {
  // The hook outlives the window; it must not call into a destroyed one.
  component::SetRARMessageHook([](const std::string& Caption, const std::string& Text) {
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
  });
}

int TMainForm::Scaled(int DesignPixels) const {
  // Rounded to the nearest pixel, halves away from zero, as the layout's own tool scaled it.
  const int64_t Product = int64_t{DesignPixels} * PixelsPerInch;
  const int64_t Half = DesignPixelsPerInch / 2;
  return static_cast<int>(Product >= 0 ? (Product + Half) / DesignPixelsPerInch
                                       : -((-Product + Half) / DesignPixelsPerInch));
}

void TMainForm::Anchor(QWidget* Control, int Left, int Top, int Width, int Height, Qt::Edges Edges) {
  // The edges are scaled, not the sizes, so that neighbours that touch in the layout still touch.
  const QRect Rect(QPoint(Scaled(Left), Scaled(Top)), QPoint(Scaled(Left + Width) - 1, Scaled(Top + Height) - 1));
  Control->setGeometry(Rect);
  AnchoredControls.push_back({Control, Rect, Edges});
  QWidget* Container = Control->parentWidget();
  Container->removeEventFilter(this);
  Container->installEventFilter(this);
}

void TMainForm::ApplyAnchors(QWidget* Container) {
  const QSize Design = Container == Panel1 ? PanelDesignSize : PageDesignSize;
  const int GrowX = Container->width() - Scaled(Design.width());
  const int GrowY = Container->height() - Scaled(Design.height());
  for (const AnchoredControl& Entry : AnchoredControls) {
    if (Entry.Control->parentWidget() != Container) continue;
    QRect Rect = Entry.DesignRect;
    if ((Entry.Edges & Qt::LeftEdge) && (Entry.Edges & Qt::RightEdge))
      Rect.setWidth(Rect.width() + GrowX);
    else if (Entry.Edges & Qt::RightEdge)
      Rect.translate(GrowX, 0);
    if ((Entry.Edges & Qt::TopEdge) && (Entry.Edges & Qt::BottomEdge))
      Rect.setHeight(Rect.height() + GrowY);
    else if (Entry.Edges & Qt::BottomEdge)
      Rect.translate(0, GrowY);
    Entry.Control->setGeometry(Rect);
  }
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Resize && Watched->isWidgetType()) ApplyAnchors(static_cast<QWidget*>(Watched));
  if (Watched == Edit17 && (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove ||
                            Event->type() == QEvent::Drop)) {
    auto* Drag = static_cast<QDropEvent*>(Event);
    if (!DraggedFile(Drag->mimeData()).isEmpty()) {
      if (Event->type() == QEvent::Drop)
        dropEvent(Drag);
      else
        dragEnterEvent(static_cast<QDragEnterEvent*>(Event));
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TMainForm::BuildInformationPage() {
  constexpr Qt::Edges LeftTop = Qt::LeftEdge | Qt::TopEdge;
  std::vector<QWidget*> TabOrder;
  for (size_t Index = 0; Index < std::size(InformationFields); ++Index) {
    const InformationField& Field = InformationFields[Index];
    auto* Edit = new QLineEdit(TabSheet1);
    Edit->setObjectName(QStringLiteral("Edit%1").arg(Index));
    Edit->setReadOnly(true);
    const int Left = ColumnLeft[Field.Column];
    const int Width = Index == 0 ? FileNameFieldWidth : FieldWidth;
    Anchor(Edit, Left, Field.Top, Width, FieldHeight, LeftTop);
    InformationEdits.push_back(Edit);

    const int LabelW = Index == 1 ? TotalFilesLabelWidth : LabelWidth[Field.Column];
    QLabel* Label = MakeLabel(TabSheet1, Field.LabelName, QLatin1String(Field.LabelText), Qt::AlignRight);
    Anchor(Label, Left - LabelGap - LabelW, Field.Top + (Field.LabelLevelWithField ? 0 : 3), LabelW, LabelHeight,
           LeftTop);
    Label->setBuddy(Edit);
    if (Index == 0) {
      Button1 = MakeButton(TabSheet1, "Button1", "Open");
      Anchor(Button1, 487, Field.Top, 80, FieldHeight, LeftTop);
      connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
      TabOrder.push_back(Button1);
    }
    TabOrder.push_back(Edit);
  }
  Memo3 = new QPlainTextEdit(TabSheet1);
  Memo3->setObjectName(QStringLiteral("Memo3"));
  Memo3->setReadOnly(true);
  Anchor(Memo3, ColumnLeft[0], 195, 636, 318, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  Anchor(MakeLabel(TabSheet1, "Label8", QStringLiteral("Comment:"), Qt::AlignRight),
         ColumnLeft[0] - LabelGap - LabelWidth[0], 198, LabelWidth[0], LabelHeight, LeftTop);
  TabOrder.push_back(Memo3);
  for (size_t Index = 1; Index < TabOrder.size(); ++Index) setTabOrder(TabOrder[Index - 1], TabOrder[Index]);
}

void TMainForm::BuildArchiveFilesPage() {
  ListModel = new FileListModel(this);
  ListView = new QTableView(TabSheet2);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setModel(ListModel);
  ListView->setShowGrid(true);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setSortingEnabled(false);
  ListView->setWordWrap(false);
  ListView->setTabKeyNavigation(false);
  ListView->verticalHeader()->hide();
  // Fixed row heights let the view place 100,000 rows without measuring each one.
  ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView->verticalHeader()->setDefaultSectionSize(ListView->fontMetrics().height() + Scaled(4));
  ListView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ListView->horizontalHeader()->setHighlightSections(false);
  ListView->horizontalHeader()->setStretchLastSection(false);
  for (int Column = 0; Column < FileListModel::ColumnCount; ++Column)
    ListView->setColumnWidth(Column, Scaled(ListColumnWidths[Column]));
  Anchor(ListView, 0, 0, 774, 488, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

  Anchor(MakeLabel(TabSheet2, "Label19", QStringLiteral("Output Folder:"), Qt::AlignRight), 9, 498, 90, LabelHeight,
         Qt::LeftEdge | Qt::BottomEdge);
  Edit17 = new QLineEdit(TabSheet2);
  Edit17->setObjectName(QStringLiteral("Edit17"));
  Anchor(Edit17, 105, 495, 328, FieldHeight, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
  Button4 = MakeButton(TabSheet2, "Button4", "Browse");
  Anchor(Button4, 439, 495, 80, FieldHeight, Qt::RightEdge | Qt::BottomEdge);
  Button2 = MakeButton(TabSheet2, "Button2", "Extract All");
  Anchor(Button2, 545, 495, 110, FieldHeight, Qt::RightEdge | Qt::BottomEdge);
  Button3 = MakeButton(TabSheet2, "Button3", "Extract Selected");
  Anchor(Button3, 661, 495, 110, FieldHeight, Qt::RightEdge | Qt::BottomEdge);
  connect(Button4, &QPushButton::clicked, this, &TMainForm::Button4Click);
  connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
  setTabOrder(ListView, Edit17);
  setTabOrder(Edit17, Button4);
  setTabOrder(Button4, Button2);
  setTabOrder(Button2, Button3);
}

void TMainForm::BuildProgressPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Panel1->setAutoFillBackground(true);
  Panel1->setGeometry(Scaled(203), Scaled(188), Scaled(PanelDesignSize.width()), Scaled(PanelDesignSize.height()));
  fileLabel = MakeLabel(Panel1, "fileLabel", QString(), Qt::AlignHCenter);
  Anchor(fileLabel, 10, 16, 310, LabelHeight, Qt::LeftEdge | Qt::TopEdge);
  OverallBar = MakeBar(Panel1, "OverallBar");
  Anchor(OverallBar, 10, 41, 310, 22, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  SingleBar = MakeBar(Panel1, "SingleBar");
  Anchor(SingleBar, 10, 71, 310, 22, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  Button5 = MakeButton(Panel1, "Button5", "Abort");
  Anchor(Button5, 240, 100, 80, FieldHeight, Qt::RightEdge | Qt::BottomEdge);
  connect(Button5, &QPushButton::clicked, this, &TMainForm::Button5Click);
  Panel1->hide();
  Panel1->raise();
}

void TMainForm::ConnectArchiveEvents() {
  RARArchive->OnError = [this](component::TRAR*, int32_t ErrorCode, component::TRAROperation Operation) {
    RARArchiveError(ErrorCode, Operation);
  };
  RARArchive->OnListFile = [this](component::TRAR*, const component::TRARFileItem& Item) { RARArchiveListFile(Item); };
  RARArchive->OnPasswordRequired = [this](component::TRAR*, bool HeaderPassword, const std::wstring& FileName,
                                          std::string& NewPassword, bool& Cancel) {
    RARArchivePasswordRequired(HeaderPassword, FileName, NewPassword, Cancel);
  };
  RARArchive->OnNextVolumeRequired = [this](component::TRAR*, const std::string& Required, std::string& NewName,
                                            bool& Cancel) { RARArchiveNextVolumeRequired(Required, NewName, Cancel); };
  RARArchive->OnProgress = [this](component::TRAR*, const std::wstring& FileName, int64_t ArchiveTotal,
                                  int64_t ArchiveDone, int64_t FileTotal, int64_t FileDone) {
    RARArchiveProgress(FileName, ArchiveTotal, ArchiveDone, FileTotal, FileDone);
  };
  RARArchive->OnReplace = [this](component::TRAR*, const component::TRARReplaceData&, const component::TRARReplaceData&,
                                 component::TRARReplaceAction& Action) { RARArchiveReplace(Action); };
  RARArchive->OnVolumeChanged = [](component::TRAR*, const std::string&) {};
  RARArchive->OnFileProcessed = [this](component::TRAR*, const std::wstring& FileName, component::TRAROperation,
                                       int32_t Result) { RARArchiveFileProcessed(FileName, Result); };
}

// ---- Window frame ----

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PageControl1->setGeometry(rect());
  FormResize();
}

void TMainForm::FormResize() {
  if (Panel1->isHidden()) return;
  // Integer division truncating toward zero and no clamping: a window narrower than the panel puts it
  // partly outside.
  Panel1->move((width() - Panel1->width()) / 2, (height() - Panel1->height()) / 2);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // While the progress panel shows an extraction runs nested inside this window's handlers.
  if (!Panel1->isHidden()) {
    Event->ignore();
    return;
  }
  if (CommandRunning) {
    // Granted, once Abort hid the panel, but the command still runs below this handler: closing now
    // would leave its final message without a window and the program running after it.
    CloseDeferred = true;
    Event->ignore();
    return;
  }
  Event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
  if (!CommandRunning && !DraggedFile(Event->mimeData()).isEmpty())
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TMainForm::dropEvent(QDropEvent* Event) {
  const QString File = DraggedFile(Event->mimeData());
  if (CommandRunning || File.isEmpty()) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  OpenArchive(QFileInfo(File).absoluteFilePath());
}

void TMainForm::EnterBusyState() {
  for (QWidget* Control : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(ListView),
                           static_cast<QWidget*>(Edit17), static_cast<QWidget*>(Button2),
                           static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4)})
    Control->setEnabled(false);
  Panel1->show();
  Panel1->raise();
  FormResize();
}

void TMainForm::LeaveBusyState() {
  for (QWidget* Control : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(ListView),
                           static_cast<QWidget*>(Edit17), static_cast<QWidget*>(Button2),
                           static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4)})
    Control->setEnabled(true);
  if (!Panel1->isHidden()) Panel1->hide();
}

// ---- Open and the Information page ----

void TMainForm::Button1Click() {
  const std::optional<QString> Chosen =
      Dialogs->AskFileToOpen(this, QStringList(std::begin(OpenFilters), std::end(OpenFilters)));
  if (!Chosen) return;
  OpenArchive(*Chosen);
}

void TMainForm::OpenArchive(const QString& Path) {
  FailureReasons.clear();
  UserAborted = false;
  for (size_t Index = 1; Index < InformationEdits.size(); ++Index) InformationEdits[Index]->clear();
  Edit17->clear();
  Memo3->clear();
  RARArchive->ArchiveInformation().Reset();

  ListView->setUpdatesEnabled(false);
  ListModel->BeginUpdate();
  ListModel->Clear();
  fileLabel->clear();
  SingleBar->setValue(0);
  OverallBar->setValue(0);
  if (!Panel1->isHidden()) Panel1->hide();

  struct ListUpdateEnd {
    TMainForm& Form;
    ~ListUpdateEnd() {
      Form.ListModel->EndUpdate();
      Form.ListView->setUpdatesEnabled(true);
    }
  } EndsListUpdate{*this};

  if (RARArchive->OpenFile(Path.toStdString())) {
    ShowArchiveInformation();
    Edit17->setText(ProposedOutputFolder(Path));
  } else if (!RARArchive->ArchiveInformation().MultiVolume()) {
    ShowFailure(QStringLiteral("Error opening file."));
  }
}

void TMainForm::ShowArchiveInformation() {
  const component::TRARArchiveInformation& Info = RARArchive->ArchiveInformation();
  const QString Texts[] = {
      QString::fromStdString(Info.FileName()),
      QString::number(Info.TotalFiles()),
      FormatSize(Info.CompressedSize()),
      FormatSize(Info.UnCompressedSize()),
      QString::fromStdString(Info.HostOS()),
      QString::number(Info.ArchiverMajorVersion()) + QLatin1Char('.') + QString::number(Info.ArchiverMinorVersion()),
      FormatSize(Info.DictionarySize()),
      BoolToText(Info.Locked()),
      BoolToText(Info.Signed()),
      BoolToText(Info.Recovery()),
      BoolToText(Info.Solid()),
      BoolToText(Info.MultiVolume()),
      BoolToText(Info.Encryption()),
      BoolToText(Info.HeaderEncrypted()),
      BoolToText(Info.SFX()),
      BoolToText(Info.FileComment()),
      BoolToText(Info.ArchiveComment()),
  };
  for (size_t Index = 0; Index < InformationEdits.size(); ++Index) {
    InformationEdits[Index]->setText(Texts[Index]);
    InformationEdits[Index]->setCursorPosition(0);
  }
  Memo3->setPlainText(QString::fromStdString(Info.Comment()));
}

// ---- File list ----

void TMainForm::RARArchiveListFile(const component::TRARFileItem& FileInformation) {
  ListModel->Append({QString::fromStdWString(FileInformation.FileNameW), FormatSize(FileInformation.PackedSize),
                     FormatSize(FileInformation.UnpackedSize), AttributeText(FileInformation.Attributes),
                     QString::fromStdString(FileInformation.HostOS), FileTimes.Format(FileInformation.Time),
                     MethodText(FileInformation.CompressionMethod), VersionText(FileInformation.UnpackVersion),
                     BoolToText(FileInformation.Encrypted), QString::fromStdString(FileInformation.CRC32)});
}

// ---- Extraction commands ----

void TMainForm::ShowInformation(const QString& Text) {
  Dialogs->ShowMessage(this, Text, QStringLiteral("Information"), MessageButtons::Ok, MessageIcon::Information);
}

void TMainForm::ShowError(const QString& Text) {
  Dialogs->ShowMessage(this, Text, QStringLiteral("Error"), MessageButtons::Ok, MessageIcon::Error);
}

void TMainForm::ShowFailure(const QString& Text) {
  QStringList Lines = FailureReasons.mid(0, MostFailuresListed);
  if (FailureReasons.size() > MostFailuresListed)
    Lines << QStringLiteral("... and %1 more").arg(FailureReasons.size() - MostFailuresListed);
  if (UserAborted) Lines << QStringLiteral("Aborted by the user.");
  Dialogs->ShowMessage(this, Text, QStringLiteral("Error"), MessageButtons::Ok, MessageIcon::Error,
                       Lines.join(QLatin1Char('\n')));
}

void TMainForm::RecordFailure(const QString& Name, const QString& Reason) {
  const QString Line = Name + QStringLiteral(": ") + Reason;
  // A failure the component reports twice (by file and by walk) is listed once.
  if (!FailureReasons.isEmpty() && FailureReasons.back() == Line) return;
  FailureReasons << Line;
}

bool TMainForm::Confirm(const QString& Question) {
  return Dialogs->ShowMessage(this, Question, QStringLiteral("Confirm"), MessageButtons::YesNoCancel,
                              MessageIcon::Question) == MessageAnswer::Yes;
}

QString TMainForm::TakeOutputFolder() {
  const QString Folder = TrimControlChars(Edit17->text());
  Edit17->setText(Folder);
  return Folder;
}

bool TMainForm::ConfirmOverwrite(const QString& OutputFolder) {
  if (!FolderExists(OutputFolder) || IsFolderEmpty(OutputFolder)) return true;
  const QString Question = QStringLiteral("The folder \"") + OutputFolder +
                           QStringLiteral("\" is not empty, do you sure to overwrite?");
  return Dialogs->ShowMessage(this, Question, QStringLiteral("Overwrite"), MessageButtons::YesNoCancel,
                              MessageIcon::Question) == MessageAnswer::Yes;
}

bool TMainForm::RunExtraction(const QString& OutputFolder, const component::TStrings* Files) {
  FailureReasons.clear();
  UserAborted = false;
  CommandRunning = true;
  EnterBusyState();
  ProgressClock.invalidate();  // the first report of this extraction is drawn at once
  ProgressRepaintPending = false;
  bool Succeeded = false;
  ExtractionRunning = true;
  try {
    Succeeded = RARArchive->Extract(OutputFolder.toStdWString(), RestoreFolders, Files);
  } catch (...) {
    // The component turns its own failures into results; anything thrown past it must still leave the
    // window usable. It counts as a failure.
    Succeeded = false;
  }
  ExtractionRunning = false;
  // The last report is drawn, but input waits: an Abort clicked now would turn finished work into a
  // failure.
  if (ProgressRepaintPending) RepaintProgress(false);
  LeaveBusyState();
  return Succeeded;
}

void TMainForm::ReportOutcome(bool Succeeded, const QString& OutputFolder, const QString& ErrorText) {
  if (!Succeeded) {
    ShowFailure(ErrorText);
  } else {
    ShowInformation(QStringLiteral("Done"));
    Dialogs->OpenFolder(OutputFolder);
  }
  FinishCommand();
}

void TMainForm::FinishCommand() {
  CommandRunning = false;
  if (!CloseDeferred) return;
  CloseDeferred = false;
  close();
}

void TMainForm::Button2Click() {
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString OutputFolder = TakeOutputFolder();
  if (!ConfirmOverwrite(OutputFolder)) return;
  if (!Confirm(QStringLiteral("Do you sure to extarct all files?"))) return;
  const bool Succeeded = RunExtraction(OutputFolder, nullptr);
  ReportOutcome(Succeeded && !RARArchive->Aborted(), OutputFolder, QStringLiteral("Error extracting files."));
}

void TMainForm::Button3Click() {
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString OutputFolder = TakeOutputFolder();
  component::THashedStringList Names;
  const QItemSelectionModel* Selection = ListView->selectionModel();
  for (int Row = 0; Row < ListModel->rowCount(); ++Row)
    if (Selection->isRowSelected(Row, QModelIndex())) Names.Add(ListModel->Caption(Row).toStdWString());
  if (Names.Count() == 0) {
    ShowInformation(QStringLiteral("Please select some files."));
    return;
  }
  if (!ConfirmOverwrite(OutputFolder)) return;
  if (!Confirm(QStringLiteral("Do you sure to extarct selected files?"))) return;
  const bool Succeeded = RunExtraction(OutputFolder, &Names);
  // An aborted selection is not a success, whatever Extract returned: it must not report "Done".
  ReportOutcome(Succeeded && !RARArchive->Aborted(), OutputFolder, QStringLiteral("Error extracting file."));
}

void TMainForm::Button4Click() {
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString Current = Edit17->text();
  const QString StartFolder = FolderExists(Current) ? Current : QString();
  if (const std::optional<QString> Chosen = Dialogs->AskFolder(this, QStringLiteral("Select a directory"), StartFolder))
    Edit17->setText(*Chosen);
}

void TMainForm::Button5Click() {
  // A click that reaches the window after Extract returned has nothing left to stop.
  if (!ExtractionRunning) return;
  UserAborted = true;
  RARArchive->Abort();
  if (!Panel1->isHidden()) Panel1->hide();
}

// ---- Answers to the component ----

void TMainForm::RARArchiveProgress(const std::wstring& FileName, int64_t ArchiveBytesTotal, int64_t ArchiveBytesDone,
                                   int64_t FileBytesTotal, int64_t FileBytesDone) {
  fileLabel->setText(QString::fromStdWString(FileName));
  SingleBar->setValue(ProgressPercent(FileBytesTotal, FileBytesDone));
  OverallBar->setValue(ProgressPercent(ArchiveBytesTotal, ArchiveBytesDone));
  ProgressRepaintPending = true;
  if (ProgressClock.isValid() && ProgressClock.elapsed() < ProgressRepaintIntervalMs) return;
  RepaintProgress(true);
}

void TMainForm::RepaintProgress(bool HandleInput) {
  ProgressClock.start();
  ProgressRepaintPending = false;
  fileLabel->repaint();
  SingleBar->repaint();
  OverallBar->repaint();
  // Clicks on Abort, moves and resizes reach the window only here while an extraction runs.
  if (HandleInput) QApplication::processEvents();
}

void TMainForm::RARArchivePasswordRequired(bool, const std::wstring& FileName, std::string& NewPassword,
                                           bool& Cancel) {
  const QString Name = NamePart(QString::fromStdWString(FileName));
  const std::optional<QString> Typed =
      Dialogs->AskText(this, QStringLiteral("Password required for ") + Name, Name, QString(), true);
  NewPassword = Typed ? Typed->toStdString() : std::string();
  Cancel = !Typed;
}

void TMainForm::RARArchiveNextVolumeRequired(const std::string& requiredFileName, std::string& newFileName,
                                             bool& Cancel) {
  const QString Required = QString::fromStdString(requiredFileName);
  const std::optional<QString> Edited = Dialogs->AskText(this, QStringLiteral("Next volume"), Required, Required, false);
  newFileName = Edited ? Edited->toStdString() : requiredFileName;
  Cancel = !Edited;
}

void TMainForm::RARArchiveError(int32_t ErrorCode, component::TRAROperation Operation) {
  if (ErrorCode == ERAR_SUCCESS || ErrorCode == ERAR_END_ARCHIVE) return;
  const FailureScope Scope = Operation == component::roOpenArchive || Operation == component::roLoadDLL
                                 ? FailureScope::Open
                                 : FailureScope::Archive;
  RecordFailure(NamePart(QString::fromStdString(RARArchive->ArchiveInformation().FileName())),
                FailureReason(ErrorCode, Scope));
}

void TMainForm::RARArchiveFileProcessed(const std::wstring& FileName, int32_t Result) {
  if (Result == ERAR_SUCCESS) return;
  // A file cut short by the user's Abort failed for that reason, whatever code the engine gave.
  RecordFailure(QString::fromStdWString(FileName),
                UserAborted ? QStringLiteral("aborted") : FailureReason(Result, FailureScope::File));
}

void TMainForm::RARArchiveReplace(component::TRARReplaceAction& Action) {
  // The overwrite question before the extraction is the one warning; files are replaced without asking.
  Action = component::rrOverwrite;
}

}  // namespace orvelle::window
