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

QMessageBox::Icon ToQtIcon(MessageIcon Icon) {
  switch (Icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
  }
  return QMessageBox::NoIcon;
}

constexpr int MaxInputLength = 255;

}  // namespace

MessageAnswer QtDialogService::ShowMessage(QWidget* Owner, const QString& Text, const QString& Caption,
                                           MessageButtons Buttons, MessageIcon Icon, const QString& Details) {
  QMessageBox Box(ToQtIcon(Icon), Caption, Text, QMessageBox::NoButton, Owner);
  if (!Details.isEmpty()) Box.setDetailedText(Details);
  if (Buttons == MessageButtons::Ok) {
    Box.setStandardButtons(QMessageBox::Ok);
    Box.exec();
    return MessageAnswer::Ok;
  }
  Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  Box.setDefaultButton(QMessageBox::Yes);
  Box.setEscapeButton(QMessageBox::Cancel);
  Box.exec();
  QAbstractButton* Pressed = Box.clickedButton();
  if (Pressed == Box.button(QMessageBox::Yes)) return MessageAnswer::Yes;
  if (Pressed == Box.button(QMessageBox::No)) return MessageAnswer::No;
  return MessageAnswer::Cancel;
}

std::optional<QString> QtDialogService::AskFileToOpen(QWidget* Owner, const QStringList& Filters) {
  QFileDialog Dialog(Owner);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: a typed name of a file that does not exist is accepted; the open then reports the error.
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setNameFilters(Filters);
  if (!Filters.isEmpty()) Dialog.selectNameFilter(Filters.first());
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Dialog.selectedFiles().first();
}

namespace {

// Qt's folder dialog refuses a typed name of a folder that does not exist yet ("Directory not found");
// this one takes it, so that the extraction can create the folder.
class TypedFolderDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  QString Chosen() const { return ChosenFolder; }

  void accept() override {
    const QStringList Selected = selectedFiles();
    if (!Selected.isEmpty() && !QFileInfo::exists(Selected.first())) {
      ChosenFolder = Selected.first();
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  QString ChosenFolder;
};

}  // namespace

std::optional<QString> QtDialogService::AskFolder(QWidget* Owner, const QString& Title, const QString& StartFolder) {
  TypedFolderDialog Dialog(Owner, Title, StartFolder);
  Dialog.setObjectName(QStringLiteral("FolderDialog"));
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOption(QFileDialog::ShowDirsOnly);
  // Only Qt's own dialog can be told to take a name that does not exist yet.
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
  QString Chosen = Dialog.Chosen();
  if (Chosen.isEmpty() && !Dialog.selectedFiles().isEmpty()) Chosen = Dialog.selectedFiles().first();
  if (Chosen.isEmpty()) return std::nullopt;
  return Chosen;
}

std::optional<QString> QtDialogService::AskText(QWidget* Owner, const QString& Caption, const QString& Prompt,
                                                const QString& InitialText, bool Masked) {
  QInputDialog Dialog(Owner);
  Dialog.setInputMode(QInputDialog::TextInput);
  Dialog.setWindowTitle(Caption);
  Dialog.setLabelText(Prompt);
  Dialog.setTextEchoMode(Masked ? QLineEdit::Password : QLineEdit::Normal);
  Dialog.setTextValue(InitialText);
  if (QLineEdit* Field = Dialog.findChild<QLineEdit*>()) {
    // A longer text handed in (a deep volume path) must not be cut short by the limit on typing.
    Field->setMaxLength(std::max<int>(MaxInputLength, static_cast<int>(InitialText.size())));
    Field->selectAll();
  }
  if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
  return Dialog.textValue();
}

void QtDialogService::OpenFolder(const QString& Folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(Folder)); }

}  // namespace orvelle::window
