// Another user's card, shown next to the pointer after a click on an avatar: names, gender mark,
// user name and region, with one button that sends a message to a friend or adds a stranger.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

// What the user card shows.
struct UserCardInfo {
  QString userId;
  QString remark;
  QString nickname;
  QString username;
  QString region;
  int gender = 0;
  bool isFriend = false;
  bool canAdd = true;
};

class UserProfileCard : public QFrame {
  Q_OBJECT

 public:
  UserProfileCard(const I18n& i18n, QWidget* parent);

  void setUser(const UserCardInfo& info);
  // Near the point, kept inside the available area of the screen that holds it.
  void popupAt(const QPoint& globalPos);

  [[nodiscard]] QStringList visibleTexts() const;
  [[nodiscard]] const UserCardInfo& user() const { return info_; }
  [[nodiscard]] QString avatarText() const;
  void clickAction();

 signals:
  void messageRequested(const QString& userId);
  void addRequested(const QString& userId);

 private:
  const I18n& i18n_;
  UserCardInfo info_;
  QLabel* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* gender_ = nullptr;
  QLabel* nickname_ = nullptr;
  QLabel* username_ = nullptr;
  QLabel* region_ = nullptr;
  QPushButton* action_ = nullptr;
};

}  // namespace pellumo::desktop
