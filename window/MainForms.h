// TMainForm: the program's one window. The "Information" page shows what is known of the archive last
// opened, the "Archive Files" page lists its files and runs the extraction commands, and a progress
// panel with Abort shows while an extraction runs. The window owns its archive component for its whole
// life and answers the component's requests through a DialogService.
#ifndef ORVELLE_MAINFORMS_H
#define ORVELLE_MAINFORMS_H

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "DialogService.h"
#include "DisplayTexts.h"
#include "FileListModel.h"
#include "RAR.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace orvelle::window {

inline constexpr const char* WindowCaption = "Orvelle - https://orvelle.org";
inline constexpr const char* ApplicationTitle = "Orvelle";
// Name of the installed desktop entry and icon, without ".desktop".
inline constexpr const char* DesktopEntryName = "org.orvelle.Orvelle";
// The layout's numbers are pixels at this density; they scale with the screen's.
inline constexpr int DesignPixelsPerInch = 120;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Dialogs: the service that shows messages and dialogs; null means the real Qt dialogs.
  explicit TMainForm(std::unique_ptr<DialogService> Dialogs = nullptr, QWidget* Parent = nullptr);
  ~TMainForm() override;

  component::TRAR& Archive() { return *RARArchive; }
  FileListModel& FileList() { return *ListModel; }

  // The Open command with the path already chosen: what Button1Click does once the dialog answered.
  void OpenArchive(const QString& Path);

  void EnterBusyState();
  void LeaveBusyState();
  // From entering the busy state until the extraction command that entered it has ended.
  bool Busy() const { return CommandRunning; }

  // A length of the layout, given at 120 pixels per inch, at this screen's density.
  int Scaled(int DesignPixels) const;

 public slots:
  void Button1Click();  // Open
  void Button2Click();  // Extract All
  void Button3Click();  // Extract Selected
  void Button4Click();  // Browse
  void Button5Click();  // Abort

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  struct AnchoredControl;

  void BuildInformationPage();
  void BuildArchiveFilesPage();
  void BuildProgressPanel();
  void Anchor(QWidget* Control, int Left, int Top, int Width, int Height, Qt::Edges Edges);
  void ApplyAnchors(QWidget* Container);
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void ConnectArchiveEvents();

  void FormResize();
  void ShowArchiveInformation();
  QString TakeOutputFolder();
  bool ConfirmOverwrite(const QString& OutputFolder);
  bool Confirm(const QString& Question);
  void ShowInformation(const QString& Text);
  void ShowError(const QString& Text);
  bool RunExtraction(const QString& OutputFolder, const component::TStrings* Files);
  void ReportOutcome(bool Succeeded, const QString& OutputFolder, const QString& ErrorText);
  void FinishCommand();
  void RepaintProgress(bool HandleInput);
  void ShowFailure(const QString& Text);
  void RecordFailure(const QString& Name, const QString& Reason);

  void RARArchiveListFile(const component::TRARFileItem& FileInformation);
  void RARArchiveProgress(const std::wstring& FileName, int64_t ArchiveBytesTotal, int64_t ArchiveBytesDone,
                          int64_t FileBytesTotal, int64_t FileBytesDone);
  void RARArchivePasswordRequired(bool HeaderPassword, const std::wstring& FileName, std::string& NewPassword,
                                  bool& Cancel);
  void RARArchiveNextVolumeRequired(const std::string& requiredFileName, std::string& newFileName, bool& Cancel);
  void RARArchiveReplace(component::TRARReplaceAction& Action);
  void RARArchiveError(int32_t ErrorCode, component::TRAROperation Operation);
  void RARArchiveFileProcessed(const std::wstring& FileName, int32_t Result);

  std::unique_ptr<DialogService> Dialogs;
  std::unique_ptr<component::TRAR> RARArchive;
  bool RestoreFolders = true;
  int PixelsPerInch = DesignPixelsPerInch;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  std::vector<QLineEdit*> InformationEdits;  // Edit0 .. Edit16
  QPlainTextEdit* Memo3 = nullptr;
  QPushButton* Button1 = nullptr;
  QTableView* ListView = nullptr;
  FileListModel* ListModel = nullptr;
  QLineEdit* Edit17 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* fileLabel = nullptr;
  QProgressBar* OverallBar = nullptr;
  QProgressBar* SingleBar = nullptr;
  QPushButton* Button5 = nullptr;

  std::vector<AnchoredControl> AnchoredControls;
  FileTimeFormatter FileTimes{QLocale::system()};
  // Progress reports arrive far faster than a screen refreshes; the panel is repainted and pending
  // input handled at most once per interval, and once more when the extraction ends.
  QElapsedTimer ProgressClock;
  bool ProgressRepaintPending = false;

  // Extract is running: only then has Abort something to stop.
  bool ExtractionRunning = false;
  // An extraction command is between entering the busy state and the end of its final message.
  bool CommandRunning = false;
  // A close request granted while the command still runs; it takes effect once the command ends.
  bool CloseDeferred = false;
  bool UserAborted = false;
  // Why the current Open or extraction failed, file by file, for the message's details.
  QStringList FailureReasons;
};

}  // namespace orvelle::window

#endif
