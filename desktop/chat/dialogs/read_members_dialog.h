// Who has read one of the user's own group messages and who has not. The chat binder queries
// and feeds it; the dialog itself sends nothing.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace pellumo::desktop {

class I18n;

struct ReadMemberRow {
  QString name;
  qint64 readAtMs = 0;  // 0 or less: no time given
};

class ReadMembersDialog : public QDialog {
  Q_OBJECT
 public:
  ReadMembersDialog(const I18n& i18n, QWidget* parent = nullptr);

  void showLoading();
  void showStatus(const QString& text, bool retry);
  void setMembers(const QList<ReadMemberRow>& read, const QStringList& unread, int readCount, int unreadCount,
                  bool countsOnly);
  [[nodiscard]] QString formatReadTime(qint64 readAtMs) const;
  void setClock(std::function<qint64()> now) { now_ = std::move(now); }

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool isRetryShown() const;
  [[nodiscard]] QStringList tabTitles() const;
  [[nodiscard]] QStringList readTexts() const;
  [[nodiscard]] QStringList unreadTexts() const;

 signals:
  void retryRequested();

 private:
  const I18n& i18n_;
  std::function<qint64()> now_;
  QStackedWidget* stack_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* retry_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* readList_ = nullptr;
  QListWidget* unreadList_ = nullptr;
};

}  // namespace pellumo::desktop
