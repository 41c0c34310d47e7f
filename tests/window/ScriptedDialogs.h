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
  QString text;
  QString caption;
  MessageButtons buttons;
  MessageIcon icon;
  QString details;
};

struct AskedText {
  QString caption;
  QString prompt;
  QString initial_text;
  bool masked;
};

class ScriptedDialogs : public DialogService {
 public:
  // Each Ask or Show call takes the front entry of its own queue, so entries must be pushed in the
  // order the window will ask; a std::nullopt entry answers as a cancel, just as an empty queue
  // does.
  std::deque<MessageAnswer> message_answers;
  std::deque<std::optional<QString>> file_answers;
  std::deque<std::optional<QString>> folder_answers;
  std::deque<std::optional<QString>> text_answers;

  // These records grow by one entry per call, in call order, whether or not an answer was
  // scripted.
  std::vector<ShownMessage> messages;
  std::vector<QStringList> file_filters;
  std::vector<std::pair<QString, QString>> folder_requests;  // title, start folder
  std::vector<AskedText> text_requests;
  QStringList opened_folders;
  // Runs while a message box would be up, before it is answered.
  std::function<void(const ShownMessage&)> while_message_shows;

  MessageAnswer ShowMessage(QWidget*, const QString& text, const QString& caption, MessageButtons buttons,
                            MessageIcon icon, const QString& details) override {
    messages.push_back({text, caption, buttons, icon, details});
    // The hook sees the message before any answer is taken, so it also runs for boxes that offer
    // only Ok.
    if (while_message_shows) while_message_shows(messages.back());
    // An Ok-only box never consumes a scripted answer: with a queue of {No}, an Ok box followed by
    // a YesNoCancel box returns Ok and then No.
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (message_answers.empty()) return MessageAnswer::Cancel;
    const MessageAnswer answer = message_answers.front();
    message_answers.pop_front();
    return answer;
  }
  std::optional<QString> AskFileToOpen(QWidget*, const QStringList& filters) override {
    file_filters.push_back(filters);
    return TakeText(file_answers);
  }
  std::optional<QString> AskFolder(QWidget*, const QString& title, const QString& start_folder) override {
    folder_requests.emplace_back(title, start_folder);
    return TakeText(folder_answers);
  }
  std::optional<QString> AskText(QWidget*, const QString& caption, const QString& prompt, const QString& initial_text,
                                 bool masked) override {
    text_requests.push_back({caption, prompt, initial_text, masked});
    return TakeText(text_answers);
  }
  void OpenFolder(const QString& folder) override { opened_folders.push_back(folder); }

  // Texts come back in the order the messages were shown.
  QStringList MessageTexts() const {
    QStringList texts;
    for (const ShownMessage& message : messages) texts << message.text;
    return texts;
  }

 private:
  // The front entry is popped even when it holds std::nullopt, so the next call reads the
  // following entry.
  static std::optional<QString> TakeText(std::deque<std::optional<QString>>& queue) {
    if (queue.empty()) return std::nullopt;
    const bool given = queue.front().has_value();
    // The text is copied out before pop_front, because the front reference no longer refers to a
    // live element after the pop.
    const QString text = given ? *queue.front() : QString();
    queue.pop_front();
    if (!given) return std::nullopt;
    return text;
  }
};

}  // namespace orvelle::window

#endif
