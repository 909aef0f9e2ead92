// The window of pending reminders, soonest first; a row opens its message, its button cancels it.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;

namespace pellumo::desktop {

class I18n;
class MessageReminders;
struct MessageReminder;

// Local "yyyy-MM-dd HH:mm".
[[nodiscard]] QString formatReminderTime(qint64 dueMs);

class RemindersDialog : public QDialog {
  Q_OBJECT
 public:
  RemindersDialog(MessageReminders* reminders, const I18n& i18n, std::function<QString(const QString&)> titleOf,
                  QWidget* parent = nullptr);

  void rebuild();
  void activateRow(int row);
  void cancelRow(int row);
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] QStringList rowTexts() const;

 signals:
  void openRequested(QString convId, qulonglong seq);

 private:
  void addRow(const MessageReminder& reminder);

  MessageReminders* reminders_;
  const I18n& i18n_;
  std::function<QString(const QString&)> titleOf_;
  QListWidget* list_ = nullptr;
  QLabel* placeholder_ = nullptr;
};

}  // namespace pellumo::desktop
