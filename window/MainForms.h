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

inline constexpr const char* kWindowCaption = "Orvelle - https://orvelle.org";
inline constexpr const char* kApplicationTitle = "Orvelle";
// Name of the installed desktop entry and icon, without ".desktop".
inline constexpr const char* kDesktopEntryName = "org.orvelle.Orvelle";
// The layout's numbers are pixels at this density; they scale with the screen's.
inline constexpr int kDesignPixelsPerInch = 120;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // dialogs: the service that shows messages and dialogs; null means the real Qt dialogs.
  explicit TMainForm(std::unique_ptr<DialogService> dialogs = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  component::TRAR& Archive() { return *RARArchive; }
  FileListModel& FileList() { return *list_model_; }

  // The Open command with the path already chosen: what Button1Click does once the dialog answered.
  void OpenArchive(const QString& path);

  void EnterBusyState();
  void LeaveBusyState();
  // From entering the busy state until the extraction command that entered it has ended.
  bool Busy() const { return command_running_; }

  // A length of the layout, given at 120 pixels per inch, at this screen's density.
  int Scaled(int design_pixels) const;

 public slots:
  void Button1Click();  // Open
  void Button2Click();  // Extract All
  void Button3Click();  // Extract Selected
  void Button4Click();  // Browse
  void Button5Click();  // Abort

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct AnchoredControl;

  void BuildInformationPage();
  void BuildArchiveFilesPage();
  void BuildProgressPanel();
  void Anchor(QWidget* control, int left, int top, int width, int height, Qt::Edges edges);
  void ApplyAnchors(QWidget* container);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ConnectArchiveEvents();

  void FormResize();
  void ShowArchiveInformation();
  QString TakeOutputFolder();
  bool ConfirmOverwrite(const QString& output_folder);
  bool Confirm(const QString& question);
  void ShowInformation(const QString& text);
  void ShowError(const QString& text);
  bool RunExtraction(const QString& output_folder, const component::TStrings* files);
  void ReportOutcome(bool succeeded, const QString& output_folder, const QString& error_text);
  void FinishCommand();
  void RepaintProgress(bool handle_input);
  void ShowFailure(const QString& text);
  void RecordFailure(const QString& name, const QString& reason);

  void RARArchiveListFile(const component::TRARFileItem& file_information);
  void RARArchiveProgress(const std::wstring& file_name, int64_t archive_bytes_total, int64_t archive_bytes_done,
                          int64_t file_bytes_total, int64_t file_bytes_done);
  void RARArchivePasswordRequired(bool header_password, const std::wstring& file_name, std::string& new_password,
                                  bool& cancel);
  void RARArchiveNextVolumeRequired(const std::string& required_file_name, std::string& new_file_name, bool& cancel);
  void RARArchiveReplace(component::TRARReplaceAction& action);
  void RARArchiveError(int32_t error_code, component::TRAROperation operation);
  void RARArchiveFileProcessed(const std::wstring& file_name, int32_t result);

  std::unique_ptr<DialogService> dialogs_;
  std::unique_ptr<component::TRAR> RARArchive;
  bool RestoreFolders = true;
  int pixels_per_inch_ = kDesignPixelsPerInch;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  std::vector<QLineEdit*> information_edits_;  // Edit0 .. Edit16
  QPlainTextEdit* Memo3 = nullptr;
  QPushButton* Button1 = nullptr;
  QTableView* ListView = nullptr;
  FileListModel* list_model_ = nullptr;
  QLineEdit* Edit17 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* fileLabel = nullptr;
  QProgressBar* OverallBar = nullptr;
  QProgressBar* SingleBar = nullptr;
  QPushButton* Button5 = nullptr;

  std::vector<AnchoredControl> anchored_controls_;
  FileTimeFormatter file_times_{QLocale::system()};
  // Progress reports arrive far faster than a screen refreshes; the panel is repainted and pending
  // input handled at most once per interval, and once more when the extraction ends.
  QElapsedTimer progress_clock_;
  bool progress_repaint_pending_ = false;

  // Extract is running: only then has Abort something to stop.
  bool extraction_running_ = false;
  // An extraction command is between entering the busy state and the end of its final message.
  bool command_running_ = false;
  // A close request granted while the command still runs; it takes effect once the command ends.
  bool close_deferred_ = false;
  bool user_aborted_ = false;
  // Why the current Open or extraction failed, file by file, for the message's details.
  QStringList failure_reasons_;
};

}  // namespace orvelle::window

#endif
