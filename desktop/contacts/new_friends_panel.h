// The new-friends page of the contacts tab: received friend requests with accept and decline, a
// user search, the found user's card and the friend request with its greeting.
#pragma once

#include <QHash>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "desktop/contacts/friend_requests.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class GreetingField;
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
  // Clicks the accept (or decline) button of the request's row as the mouse would, scrolling the
  // row into view first; false when the row has no such button.
  bool clickRequestButton(const QString& requestId, bool accept);
  // The list of requests: a view that paints only the rows in view.
  [[nodiscard]] QListView* requestList() const { return list_; }
  // Where the row's accept (or decline) button is painted, in the list's viewport; empty when the
  // row has none.
  [[nodiscard]] QRect requestButtonRect(const QString& requestId, bool accept) const;

 signals:
  void sendMessageRequested(const QString& userId);
  // The requests whose rows were just painted, each sender once per turn: names and pictures are
  // looked after for the rows in view only, however long the list.
  void requestersShown(const QList<FriendRequest>& requests);

 private:
  class RequestModel;
  class RequestDelegate;

  void rebuild();
  void notePainted(const FriendRequest& request);
  [[nodiscard]] int rowOf(const QString& requestId) const;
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
  QHash<QString, FriendRequest> painted_;  // by sender, until the turn ends
  FoundUser shownUser_;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QWidget* foundCard_ = nullptr;
  QLabel* cardName_ = nullptr;
  QLabel* cardUsername_ = nullptr;
  GreetingField* greetingEdit_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QLabel* alreadyFriendLabel_ = nullptr;
  QPushButton* sendMessageButton_ = nullptr;
  QLabel* placeholder_ = nullptr;
  RequestModel* model_ = nullptr;
  RequestDelegate* delegate_ = nullptr;
  QListView* list_ = nullptr;
  QVBoxLayout* pane_ = nullptr;
};

}  // namespace pellumo::desktop
