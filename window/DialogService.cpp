#include "DialogService.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <algorithm>

namespace orvelle::window {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
  }
  return QMessageBox::NoIcon;
}

constexpr int kMaxInputLength = 255;

}  // namespace

MessageAnswer QtDialogService::ShowMessage(QWidget* owner, const QString& text, const QString& caption,
                                           MessageButtons buttons, MessageIcon icon, const QString& details) {
  QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::NoButton, owner);
  if (!details.isEmpty()) box.setDetailedText(details);
  if (buttons == MessageButtons::Ok) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
  }
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  if (pressed == box.button(QMessageBox::Yes)) return MessageAnswer::Yes;
  if (pressed == box.button(QMessageBox::No)) return MessageAnswer::No;
  return MessageAnswer::Cancel;
}

std::optional<QString> QtDialogService::AskFileToOpen(QWidget* owner, const QStringList& filters) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: a typed name of a file that does not exist is accepted; the open then reports the error.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

namespace {

// Qt's folder dialog refuses a typed name of a folder that does not exist yet ("Directory not found");
// this one takes it, so that the extraction can create the folder.
class TypedFolderDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  QString Chosen() const { return chosen_folder_; }

  void accept() override {
    const QStringList selected = selectedFiles();
    if (!selected.isEmpty() && !QFileInfo::exists(selected.first())) {
      chosen_folder_ = selected.first();
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  QString chosen_folder_;
};

}  // namespace

std::optional<QString> QtDialogService::AskFolder(QWidget* owner, const QString& title, const QString& start_folder) {
  TypedFolderDialog dialog(owner, title, start_folder);
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Only Qt's own dialog can be told to take a name that does not exist yet.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QString chosen = dialog.Chosen();
  if (chosen.isEmpty() && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

std::optional<QString> QtDialogService::AskText(QWidget* owner, const QString& caption, const QString& prompt,
                                                const QString& initial_text, bool masked) {
  QInputDialog dialog(owner);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(initial_text);
  if (QLineEdit* field = dialog.findChild<QLineEdit*>()) {
    // A longer text handed in (a deep volume path) must not be cut short by the limit on typing.
    field->setMaxLength(std::max<int>(kMaxInputLength, static_cast<int>(initial_text.size())));
    field->selectAll();
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

void QtDialogService::OpenFolder(const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

}  // namespace orvelle::window
