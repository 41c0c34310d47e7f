// Everything the main window asks of the user or the desktop, behind one interface so that tests can
// answer the questions and watch the requests without showing real dialogs.
#ifndef ORVELLE_DIALOGSERVICE_H
#define ORVELLE_DIALOGSERVICE_H

#include <QString>
#include <optional>

class QWidget;

namespace orvelle::window {

enum class MessageButtons { Ok, YesNoCancel };
enum class MessageIcon { Information, Question, Error, Warning };
// Closing a box counts as Cancel.
enum class MessageAnswer { Ok, Yes, No, Cancel };

class DialogService {
 public:
  virtual ~DialogService() = default;

  // Modal message box with one text, a caption, a button set and an icon; returns the button pressed.
  // details, when not empty, are offered behind a "Show Details..." button.
  virtual MessageAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageButtons buttons,
                                    MessageIcon icon, const QString& details = QString()) = 0;
  // File-open dialog with the given name filters (first one selected); a typed name need not exist.
  // Empty when cancelled.
  virtual std::optional<QString> AskFileToOpen(QWidget* owner, const QStringList& filters) = 0;
  // Folder-selection dialog, start_folder selected when it is not empty. A typed name is taken as it is,
  // whether or not such a folder exists yet. Empty when cancelled.
  virtual std::optional<QString> AskFolder(QWidget* owner, const QString& title, const QString& start_folder) = 0;
  // One-line input dialog of at most 255 characters; masked hides what is typed. Empty when cancelled.
  virtual std::optional<QString> AskText(QWidget* owner, const QString& caption, const QString& prompt,
                                         const QString& initial_text, bool masked) = 0;
  // Shows the folder in the desktop's file browser; the outcome is not looked at.
  virtual void OpenFolder(const QString& folder) = 0;
};

// The real dialogs of Qt and the desktop.
class QtDialogService : public DialogService {
 public:
  MessageAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageButtons buttons,
                            MessageIcon icon, const QString& details = QString()) override;
  std::optional<QString> AskFileToOpen(QWidget* owner, const QStringList& filters) override;
  std::optional<QString> AskFolder(QWidget* owner, const QString& title, const QString& start_folder) override;
  std::optional<QString> AskText(QWidget* owner, const QString& caption, const QString& prompt,
                                 const QString& initial_text, bool masked) override;
  void OpenFolder(const QString& folder) override;
};

}  // namespace orvelle::window

#endif
