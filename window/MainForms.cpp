/*
 * Builds and drives the main window: an Information page of read-only fields, an Archive Files
 * page with the list and the extraction buttons, and a progress panel that floats above both.
 * Every control is placed in design pixels, scaled once by the screen's density, and placed again
 * through its anchors whenever its container resizes. Opening runs the component's OpenFile while
 * the list collects the rows it reports and announces them all at once. Extracting runs Extract
 * nested inside a button handler: this window answers the component's callbacks, draws progress by
 * hand and lets input through only at those repaints. Failures gathered during a command are shown
 * together afterwards, and a close requested mid-command waits for FinishCommand.
 */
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
constexpr QSize kPageDesignSize(774, 523);
// ApplyAnchors uses this size only for Panel1; every other container is measured against
// kPageDesignSize.
constexpr QSize kPanelDesignSize(330, 133);
// Design size of the whole window, scaled in the constructor to give its first size.
constexpr QSize kWindowDesignSize(782, 555);
constexpr int kFontPixelHeight = 14;
// Progress repaints are kept at least this far apart, so at most about 62 a second reach the
// screen during an extraction.
constexpr int kProgressRepaintIntervalMs = 16;

constexpr int kFieldWidth = 100;
constexpr int kFieldHeight = 25;
constexpr int kLabelHeight = 17;
constexpr int kLabelGap = 6;
// Left edge of the fields in each of the Information page's three columns, indexed by
// InformationField::column.
constexpr int kColumnLeft[3] = {121, 381, 657};
// Widths of the right-aligned labels in front of each column's fields: as wide as the gap to the
// field before them allows.
constexpr int kLabelWidth[3] = {115, 148, 164};
// The layout was drawn for Tahoma; Debian's fonts-wine ships one outside fontconfig's folders.
const char* const kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
// Details of a failure list at most this many files; an archive of thousands of broken files would
// otherwise make a box taller than any screen.
constexpr int kMostFailuresListed = 200;

// One Information field: column picks its kColumnLeft entry and top is its design y. Its label
// sits 3 design pixels below the field's top unless label_level_with_field is set.
struct InformationField {
  const char* label_name;
  const char* label_text;
  int column;
  int top;
  bool label_level_with_field;
};

// Edit0 .. Edit16 in number order, with the label that names each.
constexpr InformationField kInformationFields[] = {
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

// Only Edit0 is this wide; starting at 121, it ends at 481, left of the Open button at 487.
constexpr int kFileNameFieldWidth = 360;
constexpr int kTotalFilesLabelWidth = 80;  // "Open" stands left of it on the first row

// Design widths of the list's ten columns, in the order of the model's headings; they add up to
// 1050, wider than the page's 774.
constexpr int kListColumnWidths[FileListModel::kColumnCount] = {200, 100, 100, 80, 70, 160, 100, 80, 80, 80};

// AskFileToOpen preselects the first filter, so rar archives are offered first.
const QString kOpenFilters[] = {QStringLiteral("rar archives (*.rar)"), QStringLiteral("sfx rar archives (*.exe)"),
                               QStringLiteral("all files (*)")};

// Vertical centring is always added to the alignment asked for.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QLatin1String(text), parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

// The range 0..100 matches what ProgressPercent returns.
QProgressBar* MakeBar(QWidget* parent, const char* name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QLatin1String(name));
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// Tahoma when the system has it or fonts-wine is installed, else the desktop's sans-serif face.
QFont LayoutFont(int pixel_height) {
  // The family is settled once per run, and the font files are registered with the application
  // only on that first call. When both files load, the first family found is kept.
  static const QString kFamily = [] {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(tahoma)) return tahoma;
    QString loaded;
    for (const char* file : kTahomaFiles) {
      if (!QFileInfo::exists(QLatin1String(file))) continue;
      const int id = QFontDatabase::addApplicationFont(QLatin1String(file));
      if (id >= 0 && loaded.isEmpty() && !QFontDatabase::applicationFontFamilies(id).isEmpty())
        loaded = QFontDatabase::applicationFontFamilies(id).first();
    }
    return loaded;
  }();
  // An empty family means neither the system nor the files supplied Tahoma, so the general system
  // font is used.
  QFont font = kFamily.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(kFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  return font;
}

// The local file that a drag carries, when it carries exactly one.
QString DraggedFile(const QMimeData* data) {
  // A drag of several files or of a non-local URL yields an empty text, which every drag handler
  // here treats as a refusal.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return QString();
  const QUrl& url = data->urls().first();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// design_rect is the scaled rectangle at the container's design size. ApplyAnchors always starts
// from it, so repeated resizes do not add up.
struct TMainForm::AnchoredControl {
  QWidget* control;
  QRect design_rect;
  Qt::Edges edges;
};

// A null dialogs_to_use falls back to the real Qt dialogs; a service passed in answers the
// questions instead.
TMainForm::TMainForm(std::unique_ptr<DialogService> dialogs_to_use, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs_to_use)), RARArchive(std::make_unique<component::TRAR>()) {
  if (!dialogs_) dialogs_ = std::make_unique<QtDialogService>();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QLatin1String(kWindowCaption));
  // The screen the window first shows on sets the scale of the whole layout, font included.
  pixels_per_inch_ = logicalDpiY() > 0 ? logicalDpiY() : kDesignPixelsPerInch;
  // Set after pixels_per_inch_, which Scaled reads. The children created below inherit this font.
  setFont(LayoutFont(Scaled(kFontPixelHeight)));
  setAcceptDrops(true);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // Qt paints every widget off-screen before showing it, so the double buffering the list and the
  // bars need against flicker comes without a switch.

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The pages are created without a parent; addTab hands them to PageControl1.
  TabSheet1 = new QWidget();
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget();
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Information"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Archive Files"));
  // Edit17 exists only once BuildArchiveFilesPage has run, so the filter installed below must
  // follow it.
  BuildInformationPage();
  BuildArchiveFilesPage();
  BuildProgressPanel();
  // The output folder field takes dropped text itself; a dropped file opens the archive there too.
  Edit17->installEventFilter(this);

  // Passed to every Extract call. The three component switches below are set once for the window's
  // lifetime.
  RestoreFolders = true;
  RARArchive->ReadMultiVolumeToEnd = true;
  RARArchive->AutoNextVolumeOnList = true;
  RARArchive->ForceTestToEnd = true;
  // The component's callbacks are bound to this window's handlers before any open or extraction
  // can fire them.
  ConnectArchiveEvents();
  // Component messages appear as warning boxes owned by this window until the destructor replaces
  // the hook.
  component::SetRARMessageHook([this](const std::string& caption, const std::string& text) {
    dialogs_->ShowMessage(this, QString::fromStdString(text), QString::fromStdString(caption), MessageButtons::Ok,
                         MessageIcon::Warning);
  });

  PageControl1->setCurrentIndex(0);
  move(0, 0);
  // The first size is the scaled design size of the window.
  resize(Scaled(kWindowDesignSize.width()), Scaled(kWindowDesignSize.height()));
  PageControl1->setFocus();
}

TMainForm::~TMainForm() {
  // The hook outlives the window; it must not call into a destroyed one.
  component::SetRARMessageHook([](const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  });
}

int TMainForm::Scaled(int design_pixels) const {
  // Rounded to the nearest pixel, halves away from zero, as the layout's own tool scaled it.
  const int64_t product = int64_t{design_pixels} * pixels_per_inch_;
  // Adding half before dividing rounds away from zero. When pixels_per_inch_ equals
  // kDesignPixelsPerInch, every value comes back unchanged.
  const int64_t half = kDesignPixelsPerInch / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kDesignPixelsPerInch
                                       : -((-product + half) / kDesignPixelsPerInch));
}

void TMainForm::Anchor(QWidget* control, int left, int top, int width, int height, Qt::Edges edges) {
  // The edges are scaled, not the sizes, so that neighbours that touch in the layout still touch.
  const QRect rect(QPoint(Scaled(left), Scaled(top)), QPoint(Scaled(left + width) - 1, Scaled(top + height) - 1));
  control->setGeometry(rect);
  anchored_controls_.push_back({control, rect, edges});
  QWidget* container = control->parentWidget();
  // Removing the filter first leaves the container with one registration of it, however many of
  // its children are anchored.
  container->removeEventFilter(this);
  container->installEventFilter(this);
}

// grow_x and grow_y are how far the container now differs from its scaled design size, negative
// when it is smaller. Example: a page 100 pixels wider moves Button4 right by 100 and widens
// Edit17 by 100.
void TMainForm::ApplyAnchors(QWidget* container) {
  const QSize design = container == Panel1 ? kPanelDesignSize : kPageDesignSize;
  const int grow_x = container->width() - Scaled(design.width());
  const int grow_y = container->height() - Scaled(design.height());
  for (const AnchoredControl& entry : anchored_controls_) {
    // Every entry is visited, but only children of the resized container move.
    if (entry.control->parentWidget() != container) continue;
    QRect rect = entry.design_rect;
    // Left with right stretches the control, right alone follows the right edge, and left alone or
    // neither keeps the design place. The vertical edges below work the same way.
    if ((entry.edges & Qt::LeftEdge) && (entry.edges & Qt::RightEdge))
      rect.setWidth(rect.width() + grow_x);
    else if (entry.edges & Qt::RightEdge)
      rect.translate(grow_x, 0);
    if ((entry.edges & Qt::TopEdge) && (entry.edges & Qt::BottomEdge))
      rect.setHeight(rect.height() + grow_y);
    else if (entry.edges & Qt::BottomEdge)
      rect.translate(0, grow_y);
    entry.control->setGeometry(rect);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Each watched widget reapplies its children's anchors on resize. Edit17, watched only for
  // drops, has no anchored children, so nothing moves.
  if (event->type() == QEvent::Resize && watched->isWidgetType()) ApplyAnchors(static_cast<QWidget*>(watched));
  // Edit17 gives up only drags that carry one local file; any other drag, such as text, goes on to
  // the field itself.
  if (watched == Edit17 &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
    auto* drag = static_cast<QDropEvent*>(event);
    if (!DraggedFile(drag->mimeData()).isEmpty()) {
      if (event->type() == QEvent::Drop)
        dropEvent(drag);
      else
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      // Returning true keeps the event away from the field's own drag handling.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::BuildInformationPage() {
  constexpr Qt::Edges kLeftTop = Qt::LeftEdge | Qt::TopEdge;
  std::vector<QWidget*> tab_order;
  // Edit fields are numbered by their index in kInformationFields: Edit0 is the file name and
  // Edit16 the archive comment flag, matching the order of the texts in ShowArchiveInformation.
  for (size_t index = 0; index < std::size(kInformationFields); ++index) {
    const InformationField& field = kInformationFields[index];
    auto* edit = new QLineEdit(TabSheet1);
    edit->setObjectName(QStringLiteral("Edit%1").arg(index));
    edit->setReadOnly(true);
    const int left = kColumnLeft[field.column];
    const int width = index == 0 ? kFileNameFieldWidth : kFieldWidth;
    Anchor(edit, left, field.top, width, kFieldHeight, kLeftTop);
    information_edits_.push_back(edit);

    // With the narrower width the Total Files label starts at 657 - 6 - 80 = 571, clear of the
    // Open button, which ends at 567.
    const int label_w = index == 1 ? kTotalFilesLabelWidth : kLabelWidth[field.column];
    QLabel* label = MakeLabel(TabSheet1, field.label_name, QLatin1String(field.label_text), Qt::AlignRight);
    // Each label ends kLabelGap design pixels left of its field: it starts at left - 6 - width.
    Anchor(label, left - kLabelGap - label_w, field.top + (field.label_level_with_field ? 0 : 3), label_w, kLabelHeight,
           kLeftTop);
    label->setBuddy(edit);
    if (index == 0) {
      Button1 = MakeButton(TabSheet1, "Button1", "Open");
      // Open sits on the first row, between Edit0 and the Total Files label.
      Anchor(Button1, 487, field.top, 80, kFieldHeight, kLeftTop);
      connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
      // Open is pushed before Edit0, so Tab runs from Open through the fields and ends at Memo3.
      tab_order.push_back(Button1);
    }
    tab_order.push_back(edit);
  }
  Memo3 = new QPlainTextEdit(TabSheet1);
  Memo3->setObjectName(QStringLiteral("Memo3"));
  Memo3->setReadOnly(true);
  // The comment memo fills the rest of the page and follows all four of its edges.
  Anchor(Memo3, kColumnLeft[0], 195, 636, 318, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  Anchor(MakeLabel(TabSheet1, "Label8", QStringLiteral("Comment:"), Qt::AlignRight),
         kColumnLeft[0] - kLabelGap - kLabelWidth[0], 198, kLabelWidth[0], kLabelHeight, kLeftTop);
  tab_order.push_back(Memo3);
  for (size_t index = 1; index < tab_order.size(); ++index) setTabOrder(tab_order[index - 1], tab_order[index]);
}

void TMainForm::BuildArchiveFilesPage() {
  // The window owns the model, not the view.
  list_model_ = new FileListModel(this);
  ListView = new QTableView(TabSheet2);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setModel(list_model_);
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
  // Each row is the font's height plus 4 scaled pixels.
  ListView->verticalHeader()->setDefaultSectionSize(ListView->fontMetrics().height() + Scaled(4));
  ListView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ListView->horizontalHeader()->setHighlightSections(false);
  ListView->horizontalHeader()->setStretchLastSection(false);
  for (int column = 0; column < FileListModel::kColumnCount; ++column)
    ListView->setColumnWidth(column, Scaled(kListColumnWidths[column]));
  // The list fills the page above the output row and grows with it.
  Anchor(ListView, 0, 0, 774, 488, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

  Anchor(MakeLabel(TabSheet2, "Label19", QStringLiteral("Output Folder:"), Qt::AlignRight), 9, 498, 90, kLabelHeight,
         Qt::LeftEdge | Qt::BottomEdge);
  Edit17 = new QLineEdit(TabSheet2);
  Edit17->setObjectName(QStringLiteral("Edit17"));
  // The output field stretches with the page's width. The buttons to its right move with the right
  // edge, and the whole row moves with the bottom.
  Anchor(Edit17, 105, 495, 328, kFieldHeight, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
  Button4 = MakeButton(TabSheet2, "Button4", "Browse");
  Anchor(Button4, 439, 495, 80, kFieldHeight, Qt::RightEdge | Qt::BottomEdge);
  Button2 = MakeButton(TabSheet2, "Button2", "Extract All");
  Anchor(Button2, 545, 495, 110, kFieldHeight, Qt::RightEdge | Qt::BottomEdge);
  Button3 = MakeButton(TabSheet2, "Button3", "Extract Selected");
  Anchor(Button3, 661, 495, 110, kFieldHeight, Qt::RightEdge | Qt::BottomEdge);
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
  // Panel1 itself is not anchored. Its size is its own design size, so its children's grow stays
  // zero, and FormResize centres it whenever it is shown.
  Panel1->setGeometry(Scaled(203), Scaled(188), Scaled(kPanelDesignSize.width()), Scaled(kPanelDesignSize.height()));
  fileLabel = MakeLabel(Panel1, "fileLabel", QString(), Qt::AlignHCenter);
  Anchor(fileLabel, 10, 16, 310, kLabelHeight, Qt::LeftEdge | Qt::TopEdge);
  OverallBar = MakeBar(Panel1, "OverallBar");
  Anchor(OverallBar, 10, 41, 310, 22, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  SingleBar = MakeBar(Panel1, "SingleBar");
  Anchor(SingleBar, 10, 71, 310, 22, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  Button5 = MakeButton(Panel1, "Button5", "Abort");
  Anchor(Button5, 240, 100, 80, kFieldHeight, Qt::RightEdge | Qt::BottomEdge);
  connect(Button5, &QPushButton::clicked, this, &TMainForm::Button5Click);
  Panel1->hide();
  // Panel1 is a child of the window, not of a page, so it lies above PageControl1 and stays
  // enabled when EnterBusyState disables the pages.
  Panel1->raise();
}

void TMainForm::ConnectArchiveEvents() {
  // Each callback forwards to the matching handler below. The TRAR pointer is never used, nor are
  // the operation of a processed file and the replace data.
  RARArchive->OnError = [this](component::TRAR*, int32_t error_code, component::TRAROperation operation) {
    RARArchiveError(error_code, operation);
  };
  RARArchive->OnListFile = [this](component::TRAR*, const component::TRARFileItem& item) { RARArchiveListFile(item); };
  RARArchive->OnPasswordRequired = [this](component::TRAR*, bool header_password, const std::wstring& file_name,
                                          std::string& new_password, bool& cancel) {
    RARArchivePasswordRequired(header_password, file_name, new_password, cancel);
  };
  RARArchive->OnNextVolumeRequired = [this](component::TRAR*, const std::string& required, std::string& new_name,
                                            bool& cancel) { RARArchiveNextVolumeRequired(required, new_name, cancel); };
  RARArchive->OnProgress = [this](component::TRAR*, const std::wstring& file_name, int64_t archive_total,
                                  int64_t archive_done, int64_t file_total, int64_t file_done) {
    RARArchiveProgress(file_name, archive_total, archive_done, file_total, file_done);
  };
  RARArchive->OnReplace = [this](component::TRAR*, const component::TRARReplaceData&, const component::TRARReplaceData&,
                                 component::TRARReplaceAction& action) { RARArchiveReplace(action); };
  // Volume changes need no answer and are ignored.
  RARArchive->OnVolumeChanged = [](component::TRAR*, const std::string&) {};
  RARArchive->OnFileProcessed = [this](component::TRAR*, const std::wstring& file_name, component::TRAROperation,
                                       int32_t result) { RARArchiveFileProcessed(file_name, result); };
}

// ---- Window frame ----

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tab control always fills the whole window; its pages resize with it, which triggers their
  // anchors.
  PageControl1->setGeometry(rect());
  FormResize();
}

void TMainForm::FormResize() {
  // A hidden panel is placed when EnterBusyState shows it.
  if (Panel1->isHidden()) return;
  // Integer division truncating toward zero and no clamping: a window narrower than the panel puts it
  // partly outside.
  Panel1->move((width() - Panel1->width()) / 2, (height() - Panel1->height()) / 2);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // While the progress panel shows an extraction runs nested inside this window's handlers.
  if (!Panel1->isHidden()) {
    event->ignore();
    return;
  }
  if (command_running_) {
    // Granted, once Abort hid the panel, but the command still runs below this handler: closing now
    // would leave its final message without a window and the program running after it.
    close_deferred_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are refused while a command runs, including while its final message is up.
  if (!command_running_ && !DraggedFile(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (command_running_ || file.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The dropped path is made absolute before opening.
  OpenArchive(QFileInfo(file).absoluteFilePath());
}

void TMainForm::EnterBusyState() {
  // Disabling PageControl1 disables both pages and everything on them. Panel1 and its Abort button
  // are not in this list and stay usable.
  for (QWidget* control : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(ListView),
                           static_cast<QWidget*>(Edit17), static_cast<QWidget*>(Button2),
                           static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4)})
    control->setEnabled(false);
  Panel1->show();
  Panel1->raise();
  FormResize();
}

void TMainForm::LeaveBusyState() {
  for (QWidget* control : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(ListView),
                           static_cast<QWidget*>(Edit17), static_cast<QWidget*>(Button2),
                           static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4)})
    control->setEnabled(true);
  // Abort may already have hidden the panel.
  if (!Panel1->isHidden()) Panel1->hide();
}

// ---- Open and the Information page ----

void TMainForm::Button1Click() {
  // Cancelling the file dialog leaves the current archive shown.
  const std::optional<QString> chosen =
      dialogs_->AskFileToOpen(this, QStringList(std::begin(kOpenFilters), std::end(kOpenFilters)));
  if (!chosen) return;
  OpenArchive(*chosen);
}

void TMainForm::OpenArchive(const QString& path) {
  failure_reasons_.clear();
  user_aborted_ = false;
  // Edit0, the file name, keeps its text; the other sixteen fields are emptied.
  for (size_t index = 1; index < information_edits_.size(); ++index) information_edits_[index]->clear();
  Edit17->clear();
  Memo3->clear();
  // Resetting the component's information first lets a failed open be judged only by what OpenFile
  // puts there.
  RARArchive->ArchiveInformation().Reset();

  ListView->setUpdatesEnabled(false);
  list_model_->BeginUpdate();
  // Clear runs inside the update, so views are reset at once while the rows appended after it wait
  // for EndUpdate.
  list_model_->Clear();
  fileLabel->clear();
  SingleBar->setValue(0);
  OverallBar->setValue(0);
  if (!Panel1->isHidden()) Panel1->hide();

  // The guard ends the list update on every way out of this method, including an exception from
  // OpenFile.
  struct ListUpdateEnd {
    TMainForm& form;
    ~ListUpdateEnd() {
      form.list_model_->EndUpdate();
      form.ListView->setUpdatesEnabled(true);
    }
  } ends_list_update{*this};

  // OpenFile's walk fills the list through RARArchiveListFile, and a folder is proposed only after
  // a successful open. When opening fails and the component reports a multi-volume archive, no box
  // is shown here.
  if (RARArchive->OpenFile(path.toStdString())) {
    ShowArchiveInformation();
    Edit17->setText(ProposedOutputFolder(path));
  } else if (!RARArchive->ArchiveInformation().MultiVolume()) {
    ShowFailure(QStringLiteral("Error opening file."));
  }
}

void TMainForm::ShowArchiveInformation() {
  const component::TRARArchiveInformation& info = RARArchive->ArchiveInformation();
  // One text per field, in kInformationFields order. The loop below relies on there being exactly
  // as many texts as information_edits_.
  const QString texts[] = {
      QString::fromStdString(info.FileName()),
      QString::number(info.TotalFiles()),
      FormatSize(info.CompressedSize()),
      FormatSize(info.UnCompressedSize()),
      QString::fromStdString(info.HostOS()),
      QString::number(info.ArchiverMajorVersion()) + QLatin1Char('.') + QString::number(info.ArchiverMinorVersion()),
      FormatSize(info.DictionarySize()),
      BoolToText(info.Locked()),
      BoolToText(info.Signed()),
      BoolToText(info.Recovery()),
      BoolToText(info.Solid()),
      BoolToText(info.MultiVolume()),
      BoolToText(info.Encryption()),
      BoolToText(info.HeaderEncrypted()),
      BoolToText(info.SFX()),
      BoolToText(info.FileComment()),
      BoolToText(info.ArchiveComment()),
  };
  for (size_t index = 0; index < information_edits_.size(); ++index) {
    information_edits_[index]->setText(texts[index]);
    // Placing the cursor at 0 shows the start of a text that is longer than its field.
    information_edits_[index]->setCursorPosition(0);
  }
  Memo3->setPlainText(QString::fromStdString(info.Comment()));
}

// ---- File list ----

void TMainForm::RARArchiveListFile(const component::TRARFileItem& file_information) {
  // One text per column, in the order of the list's headings. file_times_ reuses the date and time
  // texts of the entry before.
  list_model_->Append({QString::fromStdWString(file_information.FileNameW), FormatSize(file_information.PackedSize),
                       FormatSize(file_information.UnpackedSize), AttributeText(file_information.Attributes),
                       QString::fromStdString(file_information.HostOS), file_times_.Format(file_information.Time),
                       MethodText(file_information.CompressionMethod), VersionText(file_information.UnpackVersion),
                       BoolToText(file_information.Encrypted), QString::fromStdString(file_information.CRC32)});
}

// ---- Extraction commands ----

void TMainForm::ShowInformation(const QString& text) {
  dialogs_->ShowMessage(this, text, QStringLiteral("Information"), MessageButtons::Ok, MessageIcon::Information);
}

void TMainForm::ShowError(const QString& text) {
  dialogs_->ShowMessage(this, text, QStringLiteral("Error"), MessageButtons::Ok, MessageIcon::Error);
}

void TMainForm::ShowFailure(const QString& text) {
  // Example: 250 recorded failures show the first 200, then "... and 50 more".
  QStringList lines = failure_reasons_.mid(0, kMostFailuresListed);
  if (failure_reasons_.size() > kMostFailuresListed)
    lines << QStringLiteral("... and %1 more").arg(failure_reasons_.size() - kMostFailuresListed);
  if (user_aborted_) lines << QStringLiteral("Aborted by the user.");
  dialogs_->ShowMessage(this, text, QStringLiteral("Error"), MessageButtons::Ok, MessageIcon::Error,
                        lines.join(QLatin1Char('\n')));
}

// Only a repeat of the last line is dropped; the same line after a different one is listed again.
void TMainForm::RecordFailure(const QString& name, const QString& reason) {
  const QString line = name + QStringLiteral(": ") + reason;
  // A failure the component reports twice (by file and by walk) is listed once.
  if (!failure_reasons_.isEmpty() && failure_reasons_.back() == line) return;
  failure_reasons_ << line;
}

bool TMainForm::Confirm(const QString& question) {
  // Only Yes counts; No, Cancel and closing the box all refuse.
  return dialogs_->ShowMessage(this, question, QStringLiteral("Confirm"), MessageButtons::YesNoCancel,
                              MessageIcon::Question) == MessageAnswer::Yes;
}

QString TMainForm::TakeOutputFolder() {
  // The trimmed text is written back so the field shows the folder that is actually used.
  const QString folder = TrimControlChars(Edit17->text());
  Edit17->setText(folder);
  return folder;
}

bool TMainForm::ConfirmOverwrite(const QString& output_folder) {
  // A missing folder needs no question. An existing folder that cannot be listed is not called
  // empty, so the user is asked about it.
  if (!FolderExists(output_folder) || IsFolderEmpty(output_folder)) return true;
  const QString question = QStringLiteral("The folder \"") + output_folder +
                           QStringLiteral("\" is not empty, do you sure to overwrite?");
  return dialogs_->ShowMessage(this, question, QStringLiteral("Overwrite"), MessageButtons::YesNoCancel,
                              MessageIcon::Question) == MessageAnswer::Yes;
}

bool TMainForm::RunExtraction(const QString& output_folder, const component::TStrings* files) {
  failure_reasons_.clear();
  user_aborted_ = false;
  // command_running_ stays set after this method returns, and only FinishCommand clears it,
  // through ReportOutcome. Each caller must end with ReportOutcome, or drops and closing stay
  // blocked.
  command_running_ = true;
  EnterBusyState();
  progress_clock_.invalidate();  // the first report of this extraction is drawn at once
  progress_repaint_pending_ = false;
  bool succeeded = false;
  // Button5Click acts only while this flag is set.
  extraction_running_ = true;
  try {
    // Button2Click passes no list, and Button3Click passes the names of the selected rows.
    succeeded = RARArchive->Extract(output_folder.toStdWString(), RestoreFolders, files);
  } catch (...) {
    // The component turns its own failures into results; anything thrown past it must still leave the
    // window usable. It counts as a failure.
    succeeded = false;
  }
  extraction_running_ = false;
  // The last report is drawn, but input waits: an Abort clicked now would turn finished work into a
  // failure.
  if (progress_repaint_pending_) RepaintProgress(false);
  LeaveBusyState();
  // Extract's own result; callers also check Aborted before reporting success.
  return succeeded;
}

void TMainForm::ReportOutcome(bool succeeded, const QString& output_folder, const QString& error_text) {
  if (!succeeded) {
    ShowFailure(error_text);
  } else {
    ShowInformation(QStringLiteral("Done"));
    // The output folder opens only after a success, once the Done box has been closed.
    dialogs_->OpenFolder(output_folder);
  }
  FinishCommand();
}

// A close that closeEvent deferred during the command happens here, after the final message.
void TMainForm::FinishCommand() {
  command_running_ = false;
  if (!close_deferred_) return;
  close_deferred_ = false;
  close();
}

void TMainForm::Button2Click() {
  // Without the name of an opened archive, the click does nothing.
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString output_folder = TakeOutputFolder();
  if (!ConfirmOverwrite(output_folder)) return;
  if (!Confirm(QStringLiteral("Do you sure to extarct all files?"))) return;
  const bool succeeded = RunExtraction(output_folder, nullptr);
  // Aborted is checked as well, so an aborted run that Extract reports as a success still ends
  // with the failure message.
  ReportOutcome(succeeded && !RARArchive->Aborted(), output_folder, QStringLiteral("Error extracting files."));
}

void TMainForm::Button3Click() {
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString output_folder = TakeOutputFolder();
  component::THashedStringList names;
  const QItemSelectionModel* selection = ListView->selectionModel();
  // rowCount counts only announced rows, which is all of them once the opening walk has ended.
  // Each selected row adds its caption, the file name.
  for (int row = 0; row < list_model_->rowCount(); ++row)
    if (selection->isRowSelected(row, QModelIndex())) names.Add(list_model_->Caption(row).toStdWString());
  if (names.Count() == 0) {
    ShowInformation(QStringLiteral("Please select some files."));
    return;
  }
  if (!ConfirmOverwrite(output_folder)) return;
  if (!Confirm(QStringLiteral("Do you sure to extarct selected files?"))) return;
  const bool succeeded = RunExtraction(output_folder, &names);
  // An aborted selection is not a success, whatever Extract returned: it must not report "Done".
  ReportOutcome(succeeded && !RARArchive->Aborted(), output_folder, QStringLiteral("Error extracting file."));
}

void TMainForm::Button4Click() {
  if (RARArchive->ArchiveInformation().FileName().empty()) return;
  const QString current = Edit17->text();
  // The folder dialog starts in the field's folder only when that folder exists; cancelling leaves
  // the field unchanged.
  const QString start_folder = FolderExists(current) ? current : QString();
  if (const std::optional<QString> chosen =
          dialogs_->AskFolder(this, QStringLiteral("Select a directory"), start_folder))
    Edit17->setText(*chosen);
}

void TMainForm::Button5Click() {
  // A click that reaches the window after Extract returned has nothing left to stop.
  if (!extraction_running_) return;
  // Set before Abort so that files cut short are recorded as aborted rather than by the engine's
  // code.
  user_aborted_ = true;
  RARArchive->Abort();
  // With the panel hidden, closeEvent defers a close instead of ignoring it.
  if (!Panel1->isHidden()) Panel1->hide();
}

// ---- Answers to the component ----

void TMainForm::RARArchiveProgress(const std::wstring& file_name, int64_t archive_bytes_total,
                                   int64_t archive_bytes_done, int64_t file_bytes_total, int64_t file_bytes_done) {
  // The bar values change on every report; only the repaint below is rate-limited.
  fileLabel->setText(QString::fromStdWString(file_name));
  SingleBar->setValue(ProgressPercent(file_bytes_total, file_bytes_done));
  OverallBar->setValue(ProgressPercent(archive_bytes_total, archive_bytes_done));
  progress_repaint_pending_ = true;
  // Example: reports at 0, 5, 10 and 17 ms repaint at 0, because the clock starts invalid, and
  // again at 17. The reports at 5 and 10 only mark a repaint as pending.
  if (progress_clock_.isValid() && progress_clock_.elapsed() < kProgressRepaintIntervalMs) return;
  RepaintProgress(true);
}

void TMainForm::RepaintProgress(bool handle_input) {
  progress_clock_.start();
  progress_repaint_pending_ = false;
  // repaint draws at once, which is needed because events are handled only through processEvents
  // below while Extract holds control.
  fileLabel->repaint();
  SingleBar->repaint();
  OverallBar->repaint();
  // Clicks on Abort, moves and resizes reach the window only here while an extraction runs.
  if (handle_input) QApplication::processEvents();
}

void TMainForm::RARArchivePasswordRequired(bool, const std::wstring& file_name, std::string& new_password,
                                           bool& cancel) {
  // Caption and prompt name only the file's name part, and the header flag is not used. A
  // cancelled dialog hands back an empty password and sets cancel.
  const QString name = NamePart(QString::fromStdWString(file_name));
  const std::optional<QString> typed =
      dialogs_->AskText(this, QStringLiteral("Password required for ") + name, name, QString(), true);
  new_password = typed ? typed->toStdString() : std::string();
  cancel = !typed;
}

void TMainForm::RARArchiveNextVolumeRequired(const std::string& required_file_name, std::string& new_file_name,
                                             bool& cancel) {
  const QString required = QString::fromStdString(required_file_name);
  // The field starts with the required name and may be edited. Cancelling keeps the required name
  // and sets cancel.
  const std::optional<QString> edited =
      dialogs_->AskText(this, QStringLiteral("Next volume"), required, required, false);
  new_file_name = edited ? edited->toStdString() : required_file_name;
  cancel = !edited;
}

void TMainForm::RARArchiveError(int32_t error_code, component::TRAROperation operation) {
  // Success and the end-of-archive code are not failures.
  if (error_code == ERAR_SUCCESS || error_code == ERAR_END_ARCHIVE) return;
  // Errors while opening or loading the engine library count as open failures, and all others as
  // archive failures. ERAR_EOPEN therefore reads "cannot open the file" while opening and "missing
  // volume" later.
  const FailureScope scope = operation == component::roOpenArchive || operation == component::roLoadDLL
                                 ? FailureScope::Open
                                 : FailureScope::Archive;
  // Archive-level failures are listed under the name part of the archive itself.
  RecordFailure(NamePart(QString::fromStdString(RARArchive->ArchiveInformation().FileName())),
                FailureReason(error_code, scope));
}

void TMainForm::RARArchiveFileProcessed(const std::wstring& file_name, int32_t result) {
  // Successful files are not listed, and the operation is never looked at.
  if (result == ERAR_SUCCESS) return;
  // A file cut short by the user's Abort failed for that reason, whatever code the engine gave.
  RecordFailure(QString::fromStdWString(file_name),
                user_aborted_ ? QStringLiteral("aborted") : FailureReason(result, FailureScope::File));
}

void TMainForm::RARArchiveReplace(component::TRARReplaceAction& action) {
  // The overwrite question before the extraction is the one warning; files are replaced without asking.
  action = component::rrOverwrite;
}

}  // namespace orvelle::window
