// The signed-in user's own card: avatar, name, user name and region, with the moments row and the
// profile button. A pop-up that its owner fills before every showing and never destroys.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ElidingLabel;

class I18n;

class MyProfileCard : public QFrame {
  Q_OBJECT

 public:
  MyProfileCard(const I18n& i18n, QWidget* parent);

  void setProfile(const QPixmap& avatar, const QString& name, const QString& username, const QString& region);
  // Level with the anchor's top, 8 px beside it towards the window it opens over: right of it, or
  // left of it where the anchor reads right to left (the navigation bar then stands on the right);
  // not pulled back onto the screen.
  void popupNextTo(QWidget* anchor);

  [[nodiscard]] QString nameText() const;
  [[nodiscard]] QString usernameText() const;
  [[nodiscard]] QString regionText() const;
  void clickMoments();
  void clickProfile();

 signals:
  void momentsRequested();
  void profileRequested();

 private:
  const I18n& i18n_;
  QLabel* avatar_ = nullptr;
  ElidingLabel* name_ = nullptr;
  QLabel* username_ = nullptr;
  QLabel* region_ = nullptr;
  QPushButton* moments_ = nullptr;
  QPushButton* profile_ = nullptr;
};

}  // namespace pellumo::desktop
