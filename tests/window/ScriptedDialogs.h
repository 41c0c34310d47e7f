// A DialogService that answers from a script and records every question, so window tests run without
// showing a dialog. An unscripted question is answered as if the user cancelled it.
#ifndef ORVELLE_TESTS_SCRIPTEDDIALOGS_H
#define ORVELLE_TESTS_SCRIPTEDDIALOGS_H

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "DialogService.h"

namespace orvelle::window {

struct ShownMessage {
  QString Text;
  QString Caption;
  MessageButtons Buttons;
  MessageIcon Icon;
  QString Details;
};

struct AskedText {
  QString Caption;
  QString Prompt;
  QString InitialText;
  bool Masked;
};

class ScriptedDialogs : public DialogService {
 public:
  std::deque<MessageAnswer> MessageAnswers;
  std::deque<std::optional<QString>> FileAnswers;
  std::deque<std::optional<QString>> FolderAnswers;
  std::deque<std::optional<QString>> TextAnswers;

  std::vector<ShownMessage> Messages;
  std::vector<QStringList> FileFilters;
  std::vector<std::pair<QString, QString>> FolderRequests;  // title, start folder
  std::vector<AskedText> TextRequests;
  QStringList OpenedFolders;
  // Runs while a message box would be up, before it is answered.
  std::function<void(const ShownMessage&)> WhileMessageShows;

  MessageAnswer ShowMessage(QWidget*, const QString& Text, const QString& Caption, MessageButtons Buttons,
                            MessageIcon Icon, const QString& Details) override {
    Messages.push_back({Text, Caption, Buttons, Icon, Details});
    if (WhileMessageShows) WhileMessageShows(Messages.back());
    if (Buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (MessageAnswers.empty()) return MessageAnswer::Cancel;
    const MessageAnswer Answer = MessageAnswers.front();
    MessageAnswers.pop_front();
    return Answer;
  }
  std::optional<QString> AskFileToOpen(QWidget*, const QStringList& Filters) override {
    FileFilters.push_back(Filters);
    return TakeText(FileAnswers);
  }
  std::optional<QString> AskFolder(QWidget*, const QString& Title, const QString& StartFolder) override {
    FolderRequests.emplace_back(Title, StartFolder);
    return TakeText(FolderAnswers);
  }
  std::optional<QString> AskText(QWidget*, const QString& Caption, const QString& Prompt, const QString& InitialText,
                                 bool Masked) override {
    TextRequests.push_back({Caption, Prompt, InitialText, Masked});
    return TakeText(TextAnswers);
  }
  void OpenFolder(const QString& Folder) override { OpenedFolders.push_back(Folder); }

  QStringList MessageTexts() const {
    QStringList Texts;
    for (const ShownMessage& Message : Messages) Texts << Message.Text;
    return Texts;
  }

 private:
  static std::optional<QString> TakeText(std::deque<std::optional<QString>>& Queue) {
    if (Queue.empty()) return std::nullopt;
    const bool Given = Queue.front().has_value();
    const QString Text = Given ? *Queue.front() : QString();
    Queue.pop_front();
    if (!Given) return std::nullopt;
    return Text;
  }
};

}  // namespace orvelle::window

#endif
