// One line above the conversation list that says why messages are not flowing. Short connecting
// and logging-in phases stay invisible unless they last two seconds.
#pragma once

#include <QLabel>
#include <QString>

class QTimer;

namespace pellumo::desktop {

class I18n;

class ConnectionNoticeBar : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 2000;

  ConnectionNoticeBar(const I18n& i18n, QWidget* parent = nullptr);

  // The engine's connection state (0 idle … 5 back-off; anything else shows nothing).
  void setState(int state);
  // Shows the pending notice now; nothing when there is none.
  void showNotice();

  [[nodiscard]] const QString& noticeKey() const { return noticeKey_; }
  // The 2000 ms delay of connecting and logging in; exposed so tests can run it out.
  [[nodiscard]] QTimer* delayTimer() const { return delayTimer_; }

  // The notice key of a connection state; empty for states without a notice.
  [[nodiscard]] static QString noticeKeyFor(int state);

 private:
  const I18n& i18n_;
  QTimer* delayTimer_;
  QString noticeKey_;
};

}  // namespace pellumo::desktop
