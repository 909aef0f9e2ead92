// Covers a chat panel whose conversation is chat-locked and asks for the account's six-digit
// chat-lock password. It verifies nothing: the owner answers `submitted` with `fail` or removes it.
// While it is up, the host's other children are disabled and Tab stays inside it.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class HostCover;
class I18n;

class ChatLockGate;
void removeChatLockGate(QObject* host);

class ChatLockGate : public QWidget {
  Q_OBJECT

 public:
  ChatLockGate(QWidget* host, QString convId, const QString& title, const I18n& i18n);
  ~ChatLockGate() override;

  [[nodiscard]] QString conversationId() const { return convId_; }
  // Ends a submission that did not unlock: the field is emptied and usable again.
  void fail(const QString& error);
  void setBusy(bool busy);
  [[nodiscard]] bool isBusy() const { return busy_; }
  // Empty while no error is shown.
  [[nodiscard]] QString shownError() const;
  [[nodiscard]] QLineEdit* passwordField() const { return input_; }
  [[nodiscard]] QPushButton* okButton() const { return okButton_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void submitted(QString convId, QString password);

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  friend void removeChatLockGate(QObject* host);
  void submit();

  QString convId_;
  QLineEdit* input_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QLabel* error_ = nullptr;
  std::unique_ptr<HostCover> cover_;
  bool busy_ = false;
};

// The host's own gate (direct children only), or null.
[[nodiscard]] ChatLockGate* findChatLockGate(QObject* host);
// Takes the host's gate down and deletes it on the event loop; harmless without one.
void removeChatLockGate(QObject* host);

}  // namespace pellumo::desktop
