// The left column of the Me tab: the signed-in user's card and a grouped menu of sections and
// actions. It only reports choices; the owner shows the sections.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QToolButton;

namespace pellumo::desktop {

class I18n;
class MyProfile;

class MeSide : public QWidget {
  Q_OBJECT

 public:
  // Role of a row's section number (0 and above a detail section, below 0 an action).
  static constexpr int kSectionRole = Qt::UserRole + 1;
  static constexpr int kSeparatorSection = -100;

  MeSide(MyProfile* profile, const I18n& i18n, QWidget* parent = nullptr);

  // Selects the row of the section as if the user chose it; nothing for actions or unknown ones.
  void selectSection(int section);
  void setAboutDot(bool on);
  void refreshCard();

  [[nodiscard]] int rowOfSection(int section) const;
  [[nodiscard]] bool isVipBadgeShown() const;
  [[nodiscard]] QStringList cardTexts() const { return {fullName_, fullSub_}; }
  [[nodiscard]] bool hasAboutDot() const;
  [[nodiscard]] QListWidget* menu() const { return menu_; }
  [[nodiscard]] QLabel* avatar() const { return avatar_; }
  [[nodiscard]] QToolButton* qrButton() const { return qrButton_; }
  [[nodiscard]] QLabel* nameLabel() const { return nameLabel_; }

 signals:
  void sectionSelected(int section);
  void logoutRequested();
  void switchAccountRequested();
  void remindersRequested();
  void momentsRequested();
  void qrCodeRequested();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildMenu();
  void onRowChanged(int row);
  void elideTexts();
  void applyLogoutColour();
  void fitMenuRows();

  MyProfile* profile_;
  const I18n& i18n_;
  QLabel* avatar_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* vipBadge_ = nullptr;
  QLabel* subLabel_ = nullptr;
  QListWidget* menu_ = nullptr;
  QToolButton* qrButton_ = nullptr;
  QLabel* chevron_ = nullptr;
  QHBoxLayout* cardLayout_ = nullptr;
  QString fullName_;
  QString fullSub_;
};

}  // namespace pellumo::desktop
