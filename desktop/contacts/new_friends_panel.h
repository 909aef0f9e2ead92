// The new-friends page of the contacts tab: received friend requests with accept and decline, a
// user search, the found user's card and the friend request with its greeting.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "desktop/contacts/friend_requests.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class I18n;

class NewFriendsPanel : public QWidget {
  Q_OBJECT

 public:
  NewFriendsPanel(FriendRequests* requests, const I18n& i18n, QString ownNickname, QWidget* parent);

  void find(const QString& text);
  void showFoundUser(const FoundUser& user);
  void focusSearch();

  // Read-only views for tests and the gallery.
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool isCardShown() const;
  [[nodiscard]] QStringList cardTexts() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QString addButtonText() const;
  [[nodiscard]] bool isAddEnabled() const;
  [[nodiscard]] QString greetingText() const;
  void setGreetingText(const QString& text);
  void clickAdd();
  void clickSendMessage();
  // Clicks the accept (or decline) button of the request's row; false when the row has none.
  bool clickRequestButton(const QString& requestId, bool accept);

 signals:
  void sendMessageRequested(const QString& userId);

 private:
  void rebuild();
  void addFound();
  void handleRequest(const QString& requestId, bool accept);
  void updateAddButton();
  void setStatus(const QString& text);
  [[nodiscard]] QString errorText(int code) const;

  FriendRequests* requests_;
  const I18n* i18n_;
  QString ownNickname_;
  qint64 findGeneration_ = 0;
  QSet<QString> sendingIds_;
  FoundUser shownUser_;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QWidget* foundCard_ = nullptr;
  QLabel* cardName_ = nullptr;
  QLabel* cardUsername_ = nullptr;
  QLineEdit* greetingEdit_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QLabel* alreadyFriendLabel_ = nullptr;
  QPushButton* sendMessageButton_ = nullptr;
  QWidget* listContainer_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
};

}  // namespace pellumo::desktop
